// The simulated bus-access library's own settings and state: the machine
// file that QUORLINKU_MACHINE names, served through a TracedBus, and the
// trace file that QUORLINKU_TRACE names, appended to one line per call.
// The simulated quorlinku.dll is this, and so is the Linux program's bus
// when it is told to simulate; the program itself never reads them.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "sim/machine_file.h"
#include "sim/traced_bus.h"

class SimulatedBus {
public:
    static constexpr const char* kMachineVariable = "QUORLINKU_MACHINE";
    static constexpr const char* kTraceVariable = "QUORLINKU_TRACE";

    // An environment variable's value; nothing when it is not set.
    using Environment = std::function<std::optional<std::string>(const char* name)>;

    struct Settings {
        std::optional<std::string> machine;  // none: an empty machine
        std::optional<std::string> trace;    // none: no trace
        static Settings From(const Environment& environment);
    };

    // Opens the trace, then loads the machine. A trace that cannot be
    // opened is one line to errors; a machine file that cannot be read or
    // holds a malformed line is one line to errors and to the trace, and
    // the machine served is empty.
    SimulatedBus(const Settings& settings, std::ostream& errors);
    ~SimulatedBus();
    SimulatedBus(const SimulatedBus&) = delete;
    SimulatedBus& operator=(const SimulatedBus&) = delete;

    TracedBus& Bus() { return m_bus; }
    // False when the machine file could not be read or did not parse.
    bool MachineLoaded() const { return m_machineLoaded; }

private:
    void Append(const std::string& line);

    MachineSpace m_machine;
    TracedBus m_bus;
    std::FILE* m_trace = nullptr;
    bool m_machineLoaded = true;
};
