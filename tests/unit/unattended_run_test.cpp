// A run that nobody can see (a boot task, a unit) shows no modal box: the
// not-found notice counts as closed without OK, the warning's line and stop
// come as after the box. Everything else is the run with a box answered OK.
#include <gtest/gtest.h>

#include "app/optimizer_app.h"
#include "fakes.h"

namespace {

constexpr uint32_t kBridge = 0x6A523B7D;
constexpr uint32_t kMarked = 0x12345678;

struct Outcome {
    std::vector<std::string> log;
    std::vector<BusAccess> writes;
    std::vector<std::string> registrySets;
    std::vector<std::string> statuses;
    std::vector<uint32_t> pauses;
    int noticesShown;
    size_t boxes;
};

std::vector<std::string> Sets(const FakeRegistry& registry) {
    std::vector<std::string> sets;
    for (const std::string& call : registry.calls)
        if (call.rfind("set ", 0) == 0) sets.push_back(call);
    return sets;
}

struct Machine {
    const char* name;
    void (*build)(Rig&);
};

Outcome RunOnce(const Machine& machine, bool interactive, bool tickBox) {
    Rig rig;
    machine.build(rig);
    rig.ui.interactive = interactive;
    rig.ui.tickBox = tickBox;
    rig.ui.closeWithOk = true;
    COptimizerApp app(rig.platform);
    app.InitInstance();
    EXPECT_EQ(rig.ui.windowsAlive, 0);
    EXPECT_FALSE(rig.file.open);
    return Outcome{rig.LogTexts(),   rig.bus.Writes(),    Sets(rig.registry), rig.ui.statuses,
                   rig.sleep.pauses, rig.ui.noticesShown, rig.ui.boxes.size()};
}

void NoBridge(Rig& rig) { rig.Install(); }

// A Quorlink bridge (revision 2) to bus 1, where a marked device comes
// before a controller that would be tuned if the walk went on.
void Incompatible(Rig& rig) {
    rig.Install();
    rig.bus.AddBridge(0, 14, kBridge, 1);
    rig.bus.AddDevice(1, 0, kMarked);
    rig.registry.SetDwordValue(DeviceKey(kMarked), "doCompatibilityCheck", 1);
    rig.bus.AddDevice(1, 1, 0x12343B7D);
    rig.bus.Set32(1, 1, 0x10, 0xE0001000);
    rig.bus.Set32(1, 1, 0x40, 0x80);
}

void Tuned(Rig& rig) {
    rig.Install();
    rig.bus.AddBridge(0, 14, kBridge, 1);
    rig.bus.AddDevice(1, 0, 0x12343B7D);
    rig.bus.Set32(1, 0, 0x0C, 0x00004008);
    rig.bus.Set32(1, 0, 0x10, 0xE0001008);
    rig.bus.Set32(1, 0, 0x40, 0x80);
}

class Unattended : public ::testing::TestWithParam<Machine> {};

TEST_P(Unattended, ShowsNoBoxAndIsOtherwiseTheRunAnsweredWithOk) {
    // Answered with OK, the box not ticked: the flag is left as it is.
    const Outcome seen = RunOnce(GetParam(), true, false);
    const Outcome unseen = RunOnce(GetParam(), false, false);

    EXPECT_EQ(unseen.noticesShown, 0);
    EXPECT_EQ(unseen.boxes, 0u);
    EXPECT_EQ(unseen.log, seen.log);
    EXPECT_EQ(unseen.registrySets, seen.registrySets);
    EXPECT_EQ(unseen.statuses, seen.statuses);
    EXPECT_EQ(unseen.pauses, seen.pauses);
    ASSERT_EQ(unseen.writes.size(), seen.writes.size());
    for (size_t i = 0; i < seen.writes.size(); ++i) {
        EXPECT_EQ(unseen.writes[i].kind, seen.writes[i].kind);
        EXPECT_EQ(unseen.writes[i].offset, seen.writes[i].offset);
        EXPECT_EQ(unseen.writes[i].value, seen.writes[i].value);
    }
}

INSTANTIATE_TEST_SUITE_P(Machines, Unattended,
                         ::testing::Values(Machine{"NoBridge", NoBridge},
                                           Machine{"Incompatible", Incompatible},
                                           Machine{"Tuned", Tuned}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Unattended, TheBoxesWouldHaveShownOnADesktop) {
    EXPECT_EQ(RunOnce(Machine{"NoBridge", NoBridge}, true, false).noticesShown, 1);
    EXPECT_EQ(RunOnce(Machine{"Incompatible", Incompatible}, true, false).boxes, 1u);
}

TEST(Unattended, TheWarningStillStopsTheWalk) {
    const Outcome unseen = RunOnce(Machine{"Incompatible", Incompatible}, false, false);
    EXPECT_EQ(unseen.log, (std::vector<std::string>{
                              "Quorlink Utility starting",
                              "Detected Quorlink ASIC rev 2",
                              "Quorlink Interface found at PCI bus 0 device 14",
                              "Secondary Bus Number: 1",
                              "Detected incompatible device 0x12345678 at PCI bus 1 device 0",
                              "Quorlink Utility exiting",
                          }));
    EXPECT_TRUE(unseen.writes.empty());
}

TEST(Unattended, AnUnseenNoticeNeverSilencesItself) {
    // Whatever the box would have held, nobody ticked it.
    const Outcome unseen = RunOnce(Machine{"NoBridge", NoBridge}, false, true);
    EXPECT_TRUE(unseen.registrySets.empty());
    EXPECT_EQ(unseen.log.back(), "Quorlink Utility exiting");
    EXPECT_EQ(RunOnce(Machine{"NoBridge", NoBridge}, true, true).registrySets,
              std::vector<std::string>{"set doNotFoundWarning 0"});
}

}  // namespace
