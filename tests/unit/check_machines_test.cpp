// The check, a run, and the check again, in one process over the simulated
// bus (which keeps what was written): the demo machine and each real dump
// with a Quorlink bridge and a controller put in, as the end-to-end table
// puts them in; each real dump as it stands; a compatibility stop. The
// check's trace, in the simulator's own lines, holds no write of any kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../linux/temp_dir.h"
#include "app/optimizer_app.h"
#include "check/check.h"
#include "fakes.h"
#include "platform/simulated_bus.h"

namespace {

const std::string kRealMachines = QUORLINK_REAL_MACHINES;
const std::string kDemo = QUORLINK_FIXTURES "/machines/demo.lspci";
constexpr uint32_t kAddedController = 0x56783B7D;

// One device as `lspci -xxx` prints it, its first 128 bytes from the given
// words (0 elsewhere).
std::string DumpOf(uint32_t bus, uint32_t device,
                   const std::vector<std::pair<uint32_t, uint32_t>>& words) {
    uint8_t bytes[128] = {};
    for (const auto& [offset, word] : words)
        for (uint32_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(word >> (8 * i));
    char line[80];
    std::snprintf(line, sizeof line, "%02x:%02x.0 Added for the test\n", bus, device);
    std::string text = line;
    for (uint32_t row = 0; row < sizeof bytes; row += 16) {
        std::snprintf(line, sizeof line, "%02x:", row);
        text += line;
        for (uint32_t i = 0; i < 16; ++i) {
            std::snprintf(line, sizeof line, " %02x", bytes[row + i]);
            text += line;
        }
        text += '\n';
    }
    return text + '\n';
}

// The buses a walk from bus 0 reaches, following every bridge at function
// 0 to its secondary bus, each bus once.
std::set<uint32_t> ReachableBuses(const MachineSpace& machine) {
    std::set<uint32_t> seen;
    std::vector<uint32_t> next{0};
    while (!next.empty()) {
        const uint32_t bus = next.back();
        next.pop_back();
        if (!seen.insert(bus).second) continue;
        for (uint32_t device = 0; device < 32; ++device)
            if (machine.HasDevice(bus, device, 0) && (machine.Read8(bus, device, 0, 0x0E) & 1))
                next.push_back(machine.Read8(bus, device, 0, 0x19));
    }
    return seen;
}

// A bus number no device sits on and no bridge names.
uint32_t FreeBus(const MachineSpace& machine) {
    std::set<uint32_t> used;
    for (uint32_t bus = 0; bus < 256; ++bus)
        for (uint32_t device = 0; device < 32; ++device)
            for (uint32_t function = 0; function < 8; ++function) {
                if (!machine.HasDevice(bus, device, function)) continue;
                used.insert(bus);
                if (machine.Read8(bus, device, function, 0x0E) & 1) {
                    used.insert(machine.Read8(bus, device, function, 0x19));
                    used.insert(machine.Read8(bus, device, function, 0x1A));
                }
            }
    uint32_t bus = 1;
    while (used.count(bus) != 0) ++bus;
    return bus;
}

struct Machine {
    std::string name;
    std::string text;
    std::vector<std::string> controllers;  // "bus:device id", as the run tunes them
};

// The dump with a Quorlink bridge (revision 2) on its deepest reachable bus,
// at the first free slot, and a controller behind it whose cache line size
// is 0x10: the machine of the end-to-end table's real_*_bridge rows.
Machine WithBridge(const std::string& name) {
    const std::string text = ReadFile(kRealMachines + "/" + name);
    MachineSpace real;
    std::string error;
    EXPECT_TRUE(real.Parse(text, &error)) << error;
    const uint32_t host = *ReachableBuses(real).rbegin();
    uint32_t slot = 0;
    while (real.HasDevice(host, slot, 0)) ++slot;
    const uint32_t behind = FreeBus(real);
    const std::string added = DumpOf(host, slot,
                                     {{0x00, 0x6A523B7D},
                                      {0x08, 0x06040000},
                                      {0x0C, 0x00010000},
                                      {0x18, behind << 8 | behind << 16},
                                      {0x60, 0}}) +
                              DumpOf(behind, 0,
                                     {{0x00, kAddedController},
                                      {0x08, 0x0C800001},
                                      {0x0C, 0x00802010},
                                      {0x10, 0xFE800000},
                                      {0x40, 0x00000080}});
    return {
        name + " with a bridge", text + "\n\n" + added, {std::to_string(behind) + ":0 56783b7d"}};
}

std::vector<std::string> RealDumps() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kRealMachines))
        if (entry.path().extension() == ".lspci") names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// One process's machine over a file: the simulated bus and its trace.
class SimulatedMachine {
public:
    SimulatedMachine(const TempDir& dir, const std::string& text) : m_trace(dir / "trace") {
        const std::string path = dir / "machine.lspci";
        WriteFile(path, text);
        SimulatedBus::Settings settings;
        settings.machine = path;
        settings.trace = m_trace;
        m_bus = std::make_unique<SimulatedBus>(settings, m_errors);
        m_rig.Install("/nowhere");
        m_rig.ui.interactive = false;
    }

    CheckResult Check() {
        const size_t before = TraceLines().size();
        CheckResult result = RunCheck(m_bus->Bus(), m_rig.registry);
        const std::vector<std::string> lines = TraceLines();
        for (size_t i = before; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind("in", 0), 0u) << "the check made " << lines[i];
            EXPECT_NE(lines[i].find(" = "), std::string::npos) << lines[i];
        }
        EXPECT_GT(lines.size(), before) << "the check read nothing";
        return result;
    }

    void Run() {
        Platform platform{m_bus->Bus(), m_rig.registry, m_rig.file,  m_rig.clock,
                          m_rig.sleep,  m_rig.ui,       m_rig.texts, '/'};
        COptimizerApp app(platform);
        app.InitInstance();
    }

    std::vector<std::string> TraceLines() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(m_trace));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    Rig& rig() { return m_rig; }
    std::string Errors() const { return m_errors.str(); }

private:
    std::string m_trace;
    std::ostringstream m_errors;
    Rig m_rig;
    std::unique_ptr<SimulatedBus> m_bus;
};

std::vector<std::string> Untuned(const CheckRecord& record) {
    std::vector<std::string> controllers;
    for (const CheckedController& controller : record.controllers) {
        bool untuned = false;
        for (const CheckStep& step : controller.steps)
            untuned = untuned || VerdictOf(step) == Verdict::kUntuned;
        char id[16];
        std::snprintf(id, sizeof id, "%08x", controller.id);
        if (untuned)
            controllers.push_back(std::to_string(controller.bus) + ":" +
                                  std::to_string(controller.device) + " " + id);
    }
    return controllers;
}

std::vector<Verdict> Verdicts(const CheckRecord& record) {
    std::vector<Verdict> verdicts;
    for (const CheckedController& controller : record.controllers)
        for (const CheckStep& step : controller.steps) verdicts.push_back(VerdictOf(step));
    return verdicts;
}

TEST(CheckRunCheck, AnswersFourThenARunThenZero) {
    std::vector<Machine> machines = {{"demo", ReadFile(kDemo), {"3:0 12343b7d", "3:1 12353b7d"}}};
    for (const std::string& name : RealDumps()) machines.push_back(WithBridge(name));
    ASSERT_EQ(machines.size(), 7u);

    for (const Machine& machine : machines) {
        SCOPED_TRACE(machine.name);
        TempDir dir;
        SimulatedMachine simulated(dir, machine.text);

        const CheckResult before = simulated.Check();
        EXPECT_EQ(before.outcome, Outcome::kWouldChange);
        EXPECT_EQ(before.record.revision, REV_2);
        // The Quorlink bridge alone, not the other bridges the walk crosses.
        EXPECT_EQ(before.record.bridges.size(), 1u);
        EXPECT_EQ(Untuned(before.record), machine.controllers);
        // STOCR: a machine file holds no memory, so nothing to read yet.
        for (const Verdict verdict : Verdicts(before.record)) EXPECT_NE(verdict, Verdict::kTuned);

        simulated.Run();
        const CheckResult after = simulated.Check();
        EXPECT_EQ(after.outcome, Outcome::kRan);
        EXPECT_EQ(Untuned(after.record), std::vector<std::string>());
        // The same controllers, and now every step reads as a run left it.
        EXPECT_EQ(after.record.controllers.size(), machine.controllers.size());
        EXPECT_EQ(Verdicts(after.record),
                  std::vector<Verdict>(2 * machine.controllers.size(), Verdict::kTuned));
        EXPECT_EQ(simulated.Errors(), "");
    }
}

TEST(CheckRunCheck, ARealDumpAsItStandsHasNothingToChange) {
    for (const std::string& name : RealDumps()) {
        SCOPED_TRACE(name);
        TempDir dir;
        SimulatedMachine simulated(dir, ReadFile(kRealMachines + "/" + name));
        const CheckResult result = simulated.Check();
        EXPECT_EQ(result.outcome, Outcome::kRan);
        EXPECT_EQ(result.record.revision, REV_NONE);
        EXPECT_TRUE(result.record.controllers.empty());
        // The search alone: every identifier word of buses 0-254.
        EXPECT_EQ(simulated.TraceLines().size(), 8160u);
    }
}

TEST(CheckRunCheck, TellsTheCompatibilityStopAndTheControllersBeforeIt) {
    TempDir dir;
    SimulatedMachine simulated(dir, ReadFile(kDemo));
    // The second controller marked incompatible: the first is still a run's.
    simulated.rig().DeviceValue(0x12353B7D, "doCompatibilityCheck", 1);
    const CheckResult before = simulated.Check();
    EXPECT_EQ(before.outcome, Outcome::kWouldChange);
    EXPECT_EQ(Untuned(before.record), std::vector<std::string>{"3:0 12343b7d"});
    ASSERT_TRUE(before.record.stop.has_value());
    EXPECT_EQ(before.record.stop->bus, 3u);
    EXPECT_EQ(before.record.stop->device, 1u);
    EXPECT_EQ(before.record.stop->id, 0x12353B7Du);

    simulated.Run();
    const CheckResult after = simulated.Check();
    EXPECT_EQ(after.outcome, Outcome::kRan);
    ASSERT_TRUE(after.record.stop.has_value());
    EXPECT_EQ(after.record.stop->device, 1u);
}

}  // namespace
