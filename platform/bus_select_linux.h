// Which bus the program talks to. When QUORLINKU_MACHINE is set, a machine
// file served and traced as the simulated library does it (same variables,
// same line formats), so the scenarios of the Windows build serve this one
// too; otherwise the real bus.
#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include "platform/bus_access_port.h"
#include "sim/machine_file.h"
#include "sim/traced_bus.h"

class BusSelection {
public:
    using RealBus = std::function<std::unique_ptr<BusAccessPort>()>;

    // machine and trace are the variables' values, null when unset.
    BusSelection(const char* machine, const char* trace, std::ostream& errors, RealBus realBus);
    ~BusSelection();
    BusSelection(const BusSelection&) = delete;
    BusSelection& operator=(const BusSelection&) = delete;

    BusAccessPort& Bus() { return *m_bus; }
    bool Simulated() const { return m_simulated; }

private:
    void Append(const std::string& line);

    MachineSpace m_machine;
    int m_trace = -1;
    bool m_simulated = false;
    std::unique_ptr<BusAccessPort> m_bus;
};
