// The simulated quorlinku.dll: test and demo equipment, never installed.
//
// It serves the machine file named by QUORLINKU_MACHINE (an empty machine when
// the variable is absent) and appends one line per call to the file named by
// QUORLINKU_TRACE (sim/simulated_bus.h).
//
// Nothing happens under the loader lock: the machine is loaded on the first
// call, not in DllMain.
#include <windows.h>

#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/quorlinku.h"
#include "sim/simulated_bus.h"

namespace {

// The process's own environment, not the C runtime's copy of it. An empty
// or over-long value counts as unset.
std::optional<std::string> Environment(const char* name) {
    char buffer[MAX_PATH * 4];
    const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) return std::nullopt;
    return std::string(buffer, length);
}

class Simulator {
public:
    Simulator() : m_simulated(SimulatedBus::Settings::From(Environment), std::cerr) {}
    // Never destroyed: the process may still call in during its exit.
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    TracedBus& Bus() { return m_simulated.Bus(); }
    std::mutex& Lock() { return m_lock; }

private:
    SimulatedBus m_simulated;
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
