// The bus walk: order, bridges, the behind-bridge flag, stops and the guard.
#include <gtest/gtest.h>

#include "app/optimizer_app.h"
#include "fakes.h"

namespace {

constexpr uint32_t kBridge = 0x6A523B7D;
constexpr uint32_t kOrdinaryA = 0x24488086;
constexpr uint32_t kOrdinaryB = 0x24498086;
// Vexmoor devices; in the walk table each says "isTesk" = 0, so that
// identification shows itself by its lookup and tunes nothing.
constexpr uint32_t kVex1 = 0x00013B7D;
constexpr uint32_t kVex2 = 0x00023B7D;
constexpr uint32_t kVex3 = 0x00033B7D;
constexpr uint32_t kVexBridge = 0x12353B7D;  // a Vexmoor bridge, not a Quorlink one

// Buses whose slot 0 was read for its identifier word, in order.
std::vector<uint32_t> BusesWalked(const FakeBus& bus) {
    std::vector<uint32_t> out;
    for (const BusAccess& a : bus.accesses)
        if (a.kind == BusAccess::kIn32 && a.offset == 0 && a.device == 0) out.push_back(a.bus);
    return out;
}

std::vector<std::string> Announced(uint32_t bus, uint32_t device, uint32_t secondary) {
    const std::string found = "Quorlink Interface found at PCI bus " + std::to_string(bus) +
                              " device " + std::to_string(device);
    return {"status " + found, "log " + found, "sleep 200",
            "log Secondary Bus Number: " + std::to_string(secondary)};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct WalkCase {
    const char* name;
    std::vector<Slot> machine;
    uint32_t bus;  // where the walk starts, and its flag
    BOOL behindBridge;
    std::vector<uint32_t> walked;        // buses, in the order their walks began
    std::vector<uint32_t> checked;       // identifier words, in the order of their checks
    std::vector<uint32_t> identified;    // ... of their identification
    std::vector<std::string> announced;  // status texts, log lines and pauses, in order
    int steps;
};

class Walk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Walk, FollowsEveryBridgeDepthFirstAndHandsTheFlagDown) {
    const WalkCase& c = GetParam();
    Rig rig;
    rig.Build(c.machine);
    for (const Slot& slot : c.machine)
        if ((slot.id & 0xFFFF) == 0x3B7D) rig.DeviceValue(slot.id, "isTesk", 0);
    COptimizerApp app(rig.platform);
    app.m_nAsicRevision = REV_2;
    rig.Start(app);

    EXPECT_EQ(app.WalkBus(c.bus, c.behindBridge), TRUE);
    rig.Finish(app);

    EXPECT_EQ(BusesWalked(rig.bus), c.walked);
    EXPECT_EQ(rig.Asked("doCompatibilityCheck"), c.checked);
    EXPECT_EQ(rig.Asked("isTesk"), c.identified);
    EXPECT_EQ(rig.Timeline({"status", "log", "sleep"}), c.announced);
    EXPECT_EQ(rig.ui.steps, c.steps);
    EXPECT_TRUE(rig.bus.Writes().empty());
}

// clang-format off
const WalkCase kWalks[] = {
    {"AQuorlinkBridgeIsAnnouncedAndFlagsOnlyTheBusBehindIt",
     {{0, 5, kBridge, 1}, {1, 0, kVex1}, {0, 9, kVex2}}, 0, FALSE,
     {0, 1}, {kVex1, kBridge, kVex2}, {kVex1}, Announced(0, 5, 1), 64},
    // Bus 0 is walked with the flag set, so its own Vexmoor bridge is identified.
    {"BridgesBeforeTheFirstQuorlinkBridgeGetTheFlagClear",
     {{0, 2, kOrdinaryA, 1}, {0, 4, kBridge, 2}, {0, 9, kOrdinaryB, 3},
      {1, 0, kVex1}, {2, 0, kVex2}, {3, 0, kVex3}}, 0, TRUE,
     {0, 1, 2, 3}, {kVex1, kOrdinaryA, kVex2, kBridge, kVex3, kOrdinaryB},
     {kVex2, kBridge, kVex3}, Announced(0, 4, 2), 128},
    {"AnOrdinaryBridgeOnAFlaggedBusLeadsToAnUntunedBus",
     {{1, 0, kOrdinaryA, 2}, {2, 0, kVex1}}, 1, TRUE,
     {1, 2}, {kVex1, kOrdinaryA}, {}, {}, 64},
    {"AVexmoorBridgeThatIsNoQuorlinkBridgeIsNotAnnouncedAndSetsNoFlag",
     {{1, 0, kVexBridge, 2}, {2, 0, kVex1}}, 1, TRUE,
     {1, 2}, {kVex1, kVexBridge}, {kVexBridge}, {}, 64},
    // Words that hold every bit of the bridge's, or one half of it.
    {"LookAlikeBridgesAreFollowedUnannounced",
     {{0, 0, 0x6A533B7D, 1}, {0, 1, 0x6A527B7D, 2}, {0, 2, 0x6A528086, 3},
      {1, 0, kVex1}, {2, 0, kVex2}, {3, 0, kVex3}}, 0, TRUE,
     {0, 1, 2, 3}, {kVex1, 0x6A533B7D, kVex2, 0x6A527B7D, kVex3, 0x6A528086},
     {0x6A533B7D}, {}, 128},
    {"OnlyAllOnesIsAnEmptySlot",
     {{0, 0, 0xFFFFFFFE}, {0, 1, 0x1234FFFF}, {0, 2, 0xFFFF3B7D}}, 0, TRUE,
     {0}, {0xFFFFFFFE, 0x1234FFFF, 0xFFFF3B7D}, {0xFFFF3B7D}, {}, 32},
    {"ABridgeToBus255IsFollowed",
     {{0, 0, kOrdinaryA, 255}}, 0, FALSE,
     {0, 255}, {kOrdinaryA}, {}, {}, 64},
    {"ABridgeOnBus255BackToItsOwnBusIsNotFollowed",
     {{0, 0, kOrdinaryA, 255}, {255, 0, kOrdinaryB, 255}}, 0, FALSE,
     {0, 255}, {kOrdinaryB, kOrdinaryA}, {}, {}, 64},
    {"AQuorlinkBridgeBehindAQuorlinkBridgeMakesThreeBusesOf96Steps",
     {{0, 0, kBridge, 1}, {1, 0, kBridge, 2}}, 0, FALSE,
     {0, 1, 2}, {kBridge, kBridge}, {kBridge}, Announced(0, 0, 1) + Announced(1, 0, 2), 96},
    // The guard: 0:0 leads to bus 1, 0:1 to bus 2; 1:4 leads back or ahead.
    // Its own slot goes on: the device after it is still checked and identified.
    {"AGuardedBridgeBackToBusZero",
     {{0, 0, kBridge, 1}, {0, 1, kOrdinaryA, 2}, {1, 4, kOrdinaryB, 0}, {1, 6, kVex1}}, 0, FALSE,
     {0, 1, 2}, {kOrdinaryB, kVex1, kBridge, kOrdinaryA}, {kVex1}, Announced(0, 0, 1), 96},
    {"AGuardedBridgeToItsOwnBus",
     {{0, 0, kBridge, 1}, {0, 1, kOrdinaryA, 2}, {1, 4, kOrdinaryB, 1}, {1, 6, kVex1}}, 0, FALSE,
     {0, 1, 2}, {kOrdinaryB, kVex1, kBridge, kOrdinaryA}, {kVex1}, Announced(0, 0, 1), 96},
    {"AGuardedBridgeToABusWalkedBefore",
     {{0, 0, kBridge, 1}, {0, 1, kOrdinaryA, 2}, {1, 4, kOrdinaryB, 2}, {1, 6, kVex1}}, 0, FALSE,
     {0, 1, 2}, {kOrdinaryB, kVex1, kBridge, kOrdinaryA}, {kVex1}, Announced(0, 0, 1), 96},
    {"TwoBridgesToTheSameBusWalkItOnce",
     {{0, 1, kOrdinaryA, 3}, {0, 2, kOrdinaryB, 3}}, 0, FALSE,
     {0, 3}, {kOrdinaryA, kOrdinaryB}, {}, {}, 64},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Trees, Walk, ::testing::ValuesIn(kWalks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WalkBus, AnEmptyBusReads32WordsAndSteps32Times) {
    Rig rig;
    COptimizerApp app(rig.platform);
    rig.Start(app);

    EXPECT_EQ(app.WalkBus(7, TRUE), TRUE);

    EXPECT_EQ(rig.bus.accesses.size(), 32u);
    EXPECT_EQ(rig.bus.CountAt(BusAccess::kIn32, 0x00), 32u);
    EXPECT_EQ(rig.ui.steps, 32);
    EXPECT_TRUE(rig.registry.calls.empty());  // no compatibility check
}

struct HeaderCase {
    uint8_t headerType;
    bool followed;
};

class HeaderType : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderType, OnlyBitZeroMakesABridge) {
    Rig rig;
    rig.Build({{0, 3, kOrdinaryA, 4}});
    rig.bus.Set8(0, 3, 0x0E, GetParam().headerType);
    COptimizerApp app(rig.platform);

    app.WalkBus(0, FALSE);

    EXPECT_EQ(rig.bus.CountAt(BusAccess::kIn8, 0x19), GetParam().followed ? 1u : 0u);
    EXPECT_EQ(BusesWalked(rig.bus),
              GetParam().followed ? (std::vector<uint32_t>{0, 4}) : (std::vector<uint32_t>{0}));
}

INSTANTIATE_TEST_SUITE_P(Types, HeaderType,
                         ::testing::Values(HeaderCase{0x01, true}, HeaderCase{0x81, true},
                                           HeaderCase{0x00, false}, HeaderCase{0x80, false},
                                           HeaderCase{0x02, false}, HeaderCase{0xFF, true}));

TEST(WalkBus, AStopDeepInTheTreeEndsEveryWalkOnThePath) {
    // 0:5 -> bus 1, 1:0 -> bus 2, the marked device at 2:3.
    Rig rig;
    rig.Build({{0, 5, kOrdinaryA, 1},
               {1, 0, 0x33334444, 2},
               {2, 3, 0x9ABC1234},
               {2, 4, 0x55556666},
               {1, 1, 0x55556666},
               {0, 6, 0x55556666}});
    rig.DeviceValue(0x9ABC1234, "doCompatibilityCheck", 1);
    COptimizerApp app(rig.platform);
    app.m_nAsicRevision = REV_2;
    rig.Start(app);

    EXPECT_EQ(app.WalkBus(0, FALSE), FALSE);

    // Slots 0-4 of bus 0, 0 of bus 1 and 0-2 of bus 2 got their steps; none on the path.
    EXPECT_EQ(rig.ui.steps, 5 + 0 + 3);
    EXPECT_EQ(rig.ui.boxes.size(), 1u);
    for (const BusAccess& a : rig.bus.accesses) {
        const bool pastStop = (a.bus == 2 && a.device > 3) || (a.bus == 1 && a.device > 0) ||
                              (a.bus == 0 && a.device > 5);
        EXPECT_FALSE(pastStop) << a.bus << ":" << a.device;
    }
    // The two bridges on the path get no compatibility check of their own.
    EXPECT_EQ(rig.Asked("doCompatibilityCheck"), std::vector<uint32_t>{0x9ABC1234});
}

TEST(WalkBus, RevisionTwoAGetsTheCacheLineStepButNoStocr) {
    Rig rig;
    rig.Build({{1, 0, 0x12343B7D}});
    rig.bus.Set32(1, 0, 0x10, 0xE0000000);
    rig.bus.Set32(1, 0, 0x40, 0x80);
    COptimizerApp app(rig.platform);
    app.m_nAsicRevision = REV_2A;

    app.WalkBus(1, TRUE);

    EXPECT_EQ(rig.bus.Count(BusAccess::kOut32), 1u);
    EXPECT_EQ(rig.bus.Count(BusAccess::kMem32), 0u);
}

// Devices whose vendor ID only looks like Vexmoor's, behind a Quorlink
// bridge, marked "isTesk" = 1 and with BARs that detection would accept:
// not one write may reach them.
TEST(WalkBus, OnlyVexmoorDevicesAreEverWritten) {
    const uint32_t foreign[] = {0x12347B7D, 0x1234BB7D, 0x12343B7F, 0x12343BFD,
                                0x12343B7C, 0x1234FB7D, 0x3B7D8086, 0x12343B3D};
    Rig rig;
    uint32_t device = 0;
    for (const uint32_t id : foreign) {
        rig.Build({{1, device, id}});
        rig.bus.Set32(1, device, 0x10, 0xE0000000 + (device << 16));
        rig.bus.Set32(1, device, 0x40, 0x80);
        rig.DeviceValue(id, "isTesk", 1);
        ++device;
    }
    rig.Build({{1, device, 0x12343B7D}});
    rig.bus.Set32(1, device, 0x10, 0xE0100000);
    rig.bus.Set32(1, device, 0x40, 0x80);
    COptimizerApp app(rig.platform);
    app.m_nAsicRevision = REV_2;

    app.WalkBus(1, TRUE);

    const std::vector<BusAccess> writes = rig.bus.Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].kind, BusAccess::kOut32);
    EXPECT_EQ(writes[0].device, device);
    EXPECT_EQ(writes[1].kind, BusAccess::kMem32);
    EXPECT_EQ(writes[1].offset, 0xE0100030u);
    EXPECT_EQ(rig.Asked("isTesk"), std::vector<uint32_t>{0x12343B7D});
}

}  // namespace
