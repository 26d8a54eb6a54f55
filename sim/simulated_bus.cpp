#include "sim/simulated_bus.h"

#include <cerrno>
#include <cstring>

SimulatedBus::Settings SimulatedBus::Settings::From(const Environment& environment) {
    Settings settings;
    settings.machine = environment(kMachineVariable);
    settings.trace = environment(kTraceVariable);
    return settings;
}

SimulatedBus::SimulatedBus(const Settings& settings, std::ostream& errors)
    : m_bus(m_machine, [this](const std::string& line) { Append(line); }) {
    if (settings.trace) {
        m_trace = std::fopen(settings.trace->c_str(), "ab");
        if (m_trace == nullptr)
            errors << "quorlinku: cannot open trace " << *settings.trace << ": "
                   << std::strerror(errno) << '\n'
                   << std::flush;
    }
    std::string error;
    if (settings.machine && !m_machine.LoadFile(*settings.machine, &error)) {
        // The reader left the machine empty; say why once, where a tester looks.
        m_machineLoaded = false;
        const std::string line = "quorlinku: bad machine file " + error;
        Append(line);
        errors << line << '\n' << std::flush;
    }
}

SimulatedBus::~SimulatedBus() {
    if (m_trace != nullptr) std::fclose(m_trace);
}

void SimulatedBus::Append(const std::string& line) {
    if (m_trace == nullptr) return;
    // One write per line, flushed at once: a crashed or killed program
    // still leaves whole lines behind. Lines end in LF alone: the trace is
    // read on Linux.
    const std::string out = line + '\n';
    std::fwrite(out.data(), 1, out.size(), m_trace);
    std::fflush(m_trace);
}
