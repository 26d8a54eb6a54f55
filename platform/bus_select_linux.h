// Which bus the program talks to. When QUORLINKU_MACHINE is set, a machine
// file served and traced as the simulated library does it (the same code,
// variables and line formats), so the scenarios of the Windows build serve
// this one too; otherwise the real bus.
#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include "platform/bus_access_port.h"
#include "sim/simulated_bus.h"

class BusSelection {
public:
    using RealBus = std::function<std::unique_ptr<BusAccessPort>()>;

    BusSelection(const SimulatedBus::Environment& environment, std::ostream& errors,
                 RealBus realBus);

    // The process environment, as getenv sees it.
    static std::optional<std::string> ProcessEnvironment(const char* name);

    BusAccessPort& Bus() { return *m_bus; }
    bool Simulated() const { return m_simulated != nullptr; }

private:
    std::unique_ptr<SimulatedBus> m_simulated;
    std::unique_ptr<BusAccessPort> m_real;
    BusAccessPort* m_bus = nullptr;
};
