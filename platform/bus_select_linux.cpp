#include "platform/bus_select_linux.h"

#include <cstdlib>

BusSelection::BusSelection(const SimulatedBus::Environment& environment, std::ostream& errors,
                           RealBus realBus) {
    const SimulatedBus::Settings settings = SimulatedBus::Settings::From(environment);
    // Set, even to nothing, means the machine file: a test that meant to
    // simulate must never reach the real bus by a typing slip.
    if (settings.machine) {
        m_simulated = std::make_unique<SimulatedBus>(settings, errors);
        m_bus = &m_simulated->Bus();
    } else {
        m_real = realBus();
        m_bus = m_real.get();
    }
}

std::optional<std::string> BusSelection::ProcessEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}
