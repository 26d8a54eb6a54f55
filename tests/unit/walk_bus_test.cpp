// The bus walk: order, bridges, the behind-bridge flag, stops and the guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/optimizer_app.h"
#include "fakes.h"

namespace {

constexpr uint32_t kBridge = 0x6A523B7D;
constexpr uint32_t kOrdinaryBridge = 0x24488086;
constexpr uint32_t kController = 0x12343B7D;

// A controller that hardware detection confirms (both BARs zero).
void AddController(Rig& rig, uint32_t bus, uint32_t device, uint32_t id = kController) {
    rig.bus.AddDevice(bus, device, id);
}

// Buses whose slot 0 was read for its identifier word, in order.
std::vector<uint32_t> BusesWalked(const FakeBus& bus) {
    std::vector<uint32_t> out;
    for (const BusAccess& a : bus.accesses)
        if (a.kind == BusAccess::kIn32 && a.offset == 0 && a.device == 0) out.push_back(a.bus);
    return out;
}

// Devices that went to controller identification (their BAR0 was read).
std::set<std::pair<uint32_t, uint32_t>> Identified(const FakeBus& bus) {
    std::set<std::pair<uint32_t, uint32_t>> out;
    for (const BusAccess& a : bus.accesses)
        if (a.kind == BusAccess::kIn32 && a.offset == 0x10) out.insert({a.bus, a.device});
    return out;
}

TEST(WalkBus, AnEmptyBusReads32WordsAndSteps32Times) {
    Rig rig;
    COptimizerApp app(rig.platform);
    app.m_pProgressDlg = rig.ui.NewProgressWindow();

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
    rig.bus.AddDevice(0, 3, kOrdinaryBridge);
    rig.bus.Set8(0, 3, 0x0E, GetParam().headerType);
    rig.bus.Set8(0, 3, 0x19, 4);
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

TEST(WalkBus, AQuorlinkBridgeIsAnnouncedAndSetsTheFlagForItsBus) {
    Rig rig;
    rig.Install();
    rig.bus.AddBridge(0, 5, kBridge, 1);
    AddController(rig, 1, 0);
    AddController(rig, 0, 9);  // on bus 0: walked with the flag clear
    COptimizerApp app(rig.platform);
    app.m_pProgressDlg = rig.ui.NewProgressWindow();
    app.m_logFile.Open(rig.file, "x");

    app.WalkBus(0, FALSE);
    app.m_logFile.Close();

    const std::vector<std::string> log = rig.LogTexts();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "Quorlink Interface found at PCI bus 0 device 5");
    EXPECT_EQ(log[1], "Secondary Bus Number: 1");
    EXPECT_EQ(rig.ui.statuses.front(), "Quorlink Interface found at PCI bus 0 device 5");
    EXPECT_EQ(rig.sleep.pauses.front(), 200u);
    EXPECT_EQ(Identified(rig.bus), (std::set<std::pair<uint32_t, uint32_t>>{{1, 0}}));
    EXPECT_EQ(rig.ui.steps, 64);
}

TEST(WalkBus, BridgesBeforeTheFirstQuorlinkBridgeGetTheFlagClear) {
    Rig rig;
    rig.bus.AddBridge(0, 2, kOrdinaryBridge, 1);
    rig.bus.AddBridge(0, 4, kBridge, 2);
    rig.bus.AddBridge(0, 9, kOrdinaryBridge, 3);
    for (uint32_t b = 1; b <= 3; ++b) AddController(rig, b, 0);
    COptimizerApp app(rig.platform);
    app.m_nAsicRevision = REV_2;

    app.WalkBus(0, TRUE);

    EXPECT_EQ(BusesWalked(rig.bus), (std::vector<uint32_t>{0, 1, 2, 3}));
    // Bus 0 is walked with the flag set, so its own bridges are identified
    // (the Quorlink bridge carries the Vexmoor vendor ID).
    EXPECT_EQ(Identified(rig.bus),
              (std::set<std::pair<uint32_t, uint32_t>>{{2, 0}, {3, 0}, {0, 4}}));
}

TEST(WalkBus, AnOrdinaryBridgeOnAFlaggedBusLeadsToAnUntunedBus) {
    Rig rig;
    rig.bus.AddBridge(1, 0, kOrdinaryBridge, 2);
    AddController(rig, 2, 0);
    rig.registry.AddKey(DeviceKey(kController));
    rig.registry.SetDwordValue(DeviceKey(kController), "doCompatibilityCheck", 0);
    COptimizerApp app(rig.platform);

    app.WalkBus(1, TRUE);

    EXPECT_TRUE(Identified(rig.bus).empty());
    EXPECT_EQ(rig.bus.Writes().size(), 0u);
    // ...yet its devices still went through the compatibility check.
    EXPECT_NE(std::find(rig.registry.calls.begin(), rig.registry.calls.end(),
                        "query doCompatibilityCheck"),
              rig.registry.calls.end());
}

TEST(WalkBus, TheBridgeIsCheckedAfterTheWalkBehindIt) {
    Rig rig;
    rig.bus.AddBridge(0, 1, kOrdinaryBridge, 1);
    rig.bus.AddDevice(1, 0, 0x11112222);
    rig.bus.traceEvents = true;
    rig.registry.AddKey(DeviceKey(kOrdinaryBridge));
    COptimizerApp app(rig.platform);

    app.WalkBus(0, FALSE);

    const auto& calls = rig.registry.calls;
    const auto child =
        std::find(calls.begin(), calls.end(), "open " + DeviceKey(0x11112222) + " 1 fail");
    const auto bridge =
        std::find(calls.begin(), calls.end(), "open " + DeviceKey(kOrdinaryBridge) + " 1 ok");
    ASSERT_NE(child, calls.end());
    ASSERT_NE(bridge, calls.end());
    EXPECT_LT(child, bridge);
}

TEST(WalkBus, AStopDeepInTheTreeEndsEveryWalkOnThePath) {
    // 0:5 -> bus 1, 1:0 -> bus 2, the marked device at 2:3.
    Rig rig;
    rig.bus.AddBridge(0, 5, kOrdinaryBridge, 1);
    rig.bus.AddBridge(1, 0, 0x33334444, 2);
    rig.bus.AddDevice(2, 3, 0x9ABC1234);
    rig.bus.AddDevice(2, 4, 0x55556666);
    rig.bus.AddDevice(1, 1, 0x55556666);
    rig.bus.AddDevice(0, 6, 0x55556666);
    rig.registry.AddKey(DeviceKey(0x9ABC1234));
    rig.registry.SetDwordValue(DeviceKey(0x9ABC1234), "doCompatibilityCheck", 1);
    rig.registry.AddKey(DeviceKey(kOrdinaryBridge));
    rig.registry.AddKey(DeviceKey(0x33334444));
    COptimizerApp app(rig.platform);
    app.m_nAsicRevision = REV_2;
    app.m_pProgressDlg = rig.ui.NewProgressWindow();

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
    for (const std::string& call : rig.registry.calls) {
        EXPECT_EQ(call.find(DeviceKey(kOrdinaryBridge)), std::string::npos);
        EXPECT_EQ(call.find(DeviceKey(0x33334444)), std::string::npos);
    }
}

TEST(WalkBus, RevisionTwoAGetsTheCacheLineStepButNoStocr) {
    Rig rig;
    AddController(rig, 1, 0);
    rig.bus.Set32(1, 0, 0x10, 0xE0000000);
    rig.bus.Set32(1, 0, 0x40, 0x80);
    COptimizerApp app(rig.platform);
    app.m_nAsicRevision = REV_2A;

    app.WalkBus(1, TRUE);

    EXPECT_EQ(rig.bus.Count(BusAccess::kOut32), 1u);
    EXPECT_EQ(rig.bus.Count(BusAccess::kMem32), 0u);
}

TEST(WalkBus, ABridgeToBus255IsFollowed) {
    Rig rig;
    rig.bus.AddBridge(0, 0, kOrdinaryBridge, 255);
    COptimizerApp app(rig.platform);
    app.WalkBus(0, FALSE);
    EXPECT_EQ(BusesWalked(rig.bus), (std::vector<uint32_t>{0, 255}));
}

TEST(WalkBus, ThreeBusesSend96Steps) {
    Rig rig;
    rig.bus.AddBridge(0, 0, kBridge, 1);
    rig.bus.AddBridge(1, 0, kBridge, 2);
    COptimizerApp app(rig.platform);
    app.m_pProgressDlg = rig.ui.NewProgressWindow();
    app.WalkBus(0, FALSE);
    EXPECT_EQ(rig.ui.steps, 96);
}

struct GuardCase {
    const char* name;
    uint8_t secondaryOfBridgeOnBus1;  // bridge 0:0 leads to bus 1
};

class WalkGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(WalkGuard, ABusOnThePathOrAlreadyWalkedIsNotWalkedAgain) {
    Rig rig;
    rig.bus.AddBridge(0, 0, kBridge, 1);
    rig.bus.AddBridge(0, 1, kOrdinaryBridge, 2);
    rig.bus.AddBridge(1, 4, kOrdinaryBridge, GetParam().secondaryOfBridgeOnBus1);
    AddController(rig, 1, 6);
    COptimizerApp app(rig.platform);
    app.m_pProgressDlg = rig.ui.NewProgressWindow();
    app.m_nAsicRevision = REV_2;

    EXPECT_EQ(app.WalkBus(0, FALSE), TRUE);

    std::vector<uint32_t> walked = BusesWalked(rig.bus);
    std::set<uint32_t> unique(walked.begin(), walked.end());
    EXPECT_EQ(walked.size(), unique.size());
    // Every slot still gets its step: 32 per bus walked once.
    EXPECT_EQ(rig.ui.steps, static_cast<int>(32 * walked.size()));
    // The guarded bridge's own slot goes on: the controller after it is tuned.
    EXPECT_EQ(rig.bus.Count(BusAccess::kOut32), 1u);
}

INSTANTIATE_TEST_SUITE_P(Loops, WalkGuard,
                         ::testing::Values(GuardCase{"BackToBusZero", 0}, GuardCase{"ItsOwnBus", 1},
                                           GuardCase{"ABusWalkedAfter", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WalkGuard, TwoBridgesToTheSameBusWalkItOnce) {
    Rig rig;
    rig.bus.AddBridge(0, 1, kOrdinaryBridge, 3);
    rig.bus.AddBridge(0, 2, kOrdinaryBridge, 3);
    COptimizerApp app(rig.platform);
    app.WalkBus(0, FALSE);
    EXPECT_EQ(BusesWalked(rig.bus), (std::vector<uint32_t>{0, 3}));
}

}  // namespace
