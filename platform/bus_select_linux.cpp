#include "platform/bus_select_linux.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

BusSelection::BusSelection(const char* machine, const char* trace, std::ostream& errors,
                           RealBus realBus) {
    if (machine == nullptr) {
        m_bus = realBus();
        return;
    }
    // Set, even to nothing, means the machine file: a test that meant to
    // simulate must never reach the real bus by a typing slip.
    m_simulated = true;
    if (trace != nullptr) {
        m_trace = ::open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (m_trace < 0)
            errors << "quorlinku: cannot open trace " << trace << ": " << std::strerror(errno)
                   << '\n';
    }
    m_bus =
        std::make_unique<TracedBus>(m_machine, [this](const std::string& line) { Append(line); });
    std::string error;
    if (!m_machine.LoadFile(machine, &error)) {
        // The reader left the machine empty; one line, where a tester looks.
        const std::string line = "quorlinku: bad machine file " + error;
        Append(line);
        errors << line << '\n' << std::flush;
    }
}

BusSelection::~BusSelection() {
    m_bus.reset();
    if (m_trace >= 0) ::close(m_trace);
}

void BusSelection::Append(const std::string& line) {
    if (m_trace < 0) return;
    // One write per line: a killed run still leaves whole lines behind.
    const std::string out = line + '\n';
    const char* data = out.data();
    size_t left = out.size();
    while (left > 0) {
        const ssize_t n = ::write(m_trace, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        left -= static_cast<size_t>(n);
    }
}
