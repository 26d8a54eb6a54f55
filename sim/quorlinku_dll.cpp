// The simulated quorlinku.dll: test and demo equipment, never installed.
//
// It serves the machine file named by QUORLINKU_MACHINE (an empty machine when
// the variable is absent) and appends one line per call to the file named by
// QUORLINKU_TRACE. Lines end in LF alone: the trace is read on Linux, and one
// line per call is all its readers rely on.
//
// Nothing happens under the loader lock: the machine is loaded on the first
// call, not in DllMain.
#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <type_traits>

#include "platform/quorlinku.h"
#include "sim/machine_file.h"
#include "sim/traced_bus.h"

namespace {

std::string Environment(const char* name, bool* present) {
    char buffer[MAX_PATH * 4];
    const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    *present = length > 0 && length < sizeof buffer;
    return *present ? std::string(buffer, length) : std::string();
}

class Simulator {
public:
    Simulator() : m_bus(m_machine, [this](const std::string& line) { Append(line); }) {
        bool hasTrace = false;
        const std::string tracePath = Environment("QUORLINKU_TRACE", &hasTrace);
        if (hasTrace) m_trace = std::fopen(tracePath.c_str(), "ab");

        bool hasMachine = false;
        const std::string machinePath = Environment("QUORLINKU_MACHINE", &hasMachine);
        std::string error;
        if (hasMachine && !m_machine.LoadFile(machinePath, &error)) {
            // The reader left the machine empty; say why once, where a tester looks.
            const std::string line = "quorlinku: bad machine file " + error;
            Append(line);
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
        }
    }
    // Never destroyed: the process may still call in during its exit.
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    TracedBus& Bus() { return m_bus; }
    std::mutex& Lock() { return m_lock; }

private:
    void Append(const std::string& line) {
        if (m_trace == nullptr) return;
        std::fwrite(line.data(), 1, line.size(), m_trace);
        std::fputc('\n', m_trace);
        // Flushed per line, so a crashed or killed program still leaves its trace.
        std::fflush(m_trace);
    }

    MachineSpace m_machine;
    TracedBus m_bus;
    std::FILE* m_trace = nullptr;
    std::mutex m_lock;
};

Simulator& TheSimulator() {
    static Simulator* simulator = new Simulator();
    return *simulator;
}

}  // namespace

extern "C" {

uint32_t QUORLINKU_CALL pciConfigIn8(uint32_t bus, uint32_t device, uint32_t function,
                                     uint32_t offset, uint8_t* value) {
    Simulator& sim = TheSimulator();
    std::lock_guard<std::mutex> guard(sim.Lock());
    sim.Bus().ConfigIn8(bus, device, function, offset, value);
    return 0;
}

uint32_t QUORLINKU_CALL pciConfigIn32(uint32_t bus, uint32_t device, uint32_t function,
                                      uint32_t offset, uint32_t* value) {
    Simulator& sim = TheSimulator();
    std::lock_guard<std::mutex> guard(sim.Lock());
    sim.Bus().ConfigIn32(bus, device, function, offset, value);
    return 0;
}

uint32_t QUORLINKU_CALL pciConfigOut32(uint32_t bus, uint32_t device, uint32_t function,
                                       uint32_t offset, uint32_t value) {
    Simulator& sim = TheSimulator();
    std::lock_guard<std::mutex> guard(sim.Lock());
    sim.Bus().ConfigOut32(bus, device, function, offset, value);
    return 0;
}

uint32_t QUORLINKU_CALL pciMemoryOut32(uint32_t address, uint32_t value) {
    Simulator& sim = TheSimulator();
    std::lock_guard<std::mutex> guard(sim.Lock());
    sim.Bus().MemoryOut32(address, value);
    return 0;
}

}  // extern "C"

// The exports must have exactly the types the program binds them to,
// calling convention included.
static_assert(std::is_same<decltype(&pciConfigIn8), PciConfigIn8Fn>::value, "pciConfigIn8");
static_assert(std::is_same<decltype(&pciConfigIn32), PciConfigIn32Fn>::value, "pciConfigIn32");
static_assert(std::is_same<decltype(&pciConfigOut32), PciConfigOut32Fn>::value, "pciConfigOut32");
static_assert(std::is_same<decltype(&pciMemoryOut32), PciMemoryOut32Fn>::value, "pciMemoryOut32");
