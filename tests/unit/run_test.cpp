// The whole run, end to end over the fakes.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/optimizer_app.h"
#include "fakes.h"

namespace {

constexpr uint32_t kBridge = 0x6A523B7D;
constexpr uint32_t kController = 0x12343B7D;

// A Quorlink bridge at 0:14 (secondary bus 1, revision 2) and a controller
// at 1:0 that identification confirms through BAR0.
void BuildRunExample(Rig& rig) {
    rig.Install();
    rig.bus.AddBridge(0, 14, kBridge, 1);
    rig.bus.Set32(0, 14, 0x60, 0x00000000);
    rig.bus.AddDevice(1, 0, kController);
    rig.bus.Set32(1, 0, 0x0C, 0x00004008);
    rig.bus.Set32(1, 0, 0x10, 0xE0001008);
    rig.bus.Set32(1, 0, 0x40, 0x00000080);
}

TEST(Run, TheRunExampleLogsTunesAndPausesInOrder) {
    Rig rig;
    BuildRunExample(rig);
    COptimizerApp app(rig.platform);

    EXPECT_EQ(app.InitInstance(), FALSE);

    EXPECT_EQ(rig.LogTexts(), (std::vector<std::string>{
                                  "Quorlink Utility starting",
                                  "Detected Quorlink ASIC rev 2",
                                  "Quorlink Interface found at PCI bus 0 device 14",
                                  "Secondary Bus Number: 1",
                                  "   TESK device 0x12343b7d found at PCI bus 1 device 0",
                                  "      Optimized TESK device 0x1234",
                                  "      Wrote STOCR for device 0x1234",
                                  "Quorlink Utility exiting",
                              }));
    EXPECT_EQ(rig.file.path, "C:\\Quorlink\\quorlink.log");
    EXPECT_EQ(rig.ui.steps, 64);
    EXPECT_EQ(rig.ui.window,
              (std::vector<std::string>{"create 102", "pos 0", "range 0 32", "step 1",
                                        "status Searching for Quorlink Interface...", "stepit",
                                        "status Quorlink Interface found at PCI bus 0 device 14",
                                        "status Optimized TESK device 0x1234", "stepit", "pos 32",
                                        "dispose"}));
    EXPECT_EQ(rig.sleep.pauses, (std::vector<uint32_t>{300, 200, 250}));

    const std::vector<BusAccess> writes = rig.bus.Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].kind, BusAccess::kOut32);
    EXPECT_EQ(writes[0].bus, 1u);
    EXPECT_EQ(writes[0].device, 0u);
    EXPECT_EQ(writes[0].offset, 0x0Cu);
    EXPECT_EQ(writes[0].value, 0x00004001u);
    EXPECT_EQ(writes[1].kind, BusAccess::kMem32);
    EXPECT_EQ(writes[1].offset, 0xE0001030u);
    EXPECT_EQ(writes[1].value, 0u);

    // The pauses follow their status texts; the window goes after the last line.
    const Events order = rig.events;
    auto at = [&](const std::string& e) {
        return std::find(order.begin(), order.end(), e) - order.begin();
    };
    EXPECT_LT(at("status Searching for Quorlink Interface..."), at("sleep 300"));
    EXPECT_LT(at("sleep 300"), at("file open C:\\Quorlink\\quorlink.log"));
    EXPECT_LT(at("status Optimized TESK device 0x1234"), at("sleep 250"));
    EXPECT_LT(at("window dispose"), at("file close"));
    EXPECT_FALSE(rig.file.open);
    EXPECT_EQ(rig.ui.windowsAlive, 0);
}

TEST(Run, NoBridgeWritesThreeLinesAndNeverMovesTheBar) {
    Rig rig;
    rig.Install();
    COptimizerApp app(rig.platform);

    app.InitInstance();

    EXPECT_EQ(rig.LogTexts(),
              (std::vector<std::string>{"Quorlink Utility starting", "Quorlink Interface not found",
                                        "Quorlink Utility exiting"}));
    EXPECT_EQ(rig.bus.accesses.size(), 8160u);
    EXPECT_EQ(rig.bus.CountAt(BusAccess::kIn32, 0x00), 8160u);
    EXPECT_EQ(rig.ui.steps, 0);
    EXPECT_EQ(rig.ui.window,
              (std::vector<std::string>{"create 102", "pos 0", "range 0 32", "step 1",
                                        "status Searching for Quorlink Interface...", "dispose"}));
    EXPECT_EQ(rig.ui.noticesShown, 1);
    EXPECT_EQ(app.m_nAsicRevision, REV_NONE);
    EXPECT_EQ(rig.file.closes, 1);
}

TEST(Run, RevisionTwoAWalksWithoutStocr) {
    Rig rig;
    BuildRunExample(rig);
    rig.bus.Set32(0, 14, 0x60, 0x00000002);  // mask bit set: 2A
    COptimizerApp app(rig.platform);

    app.InitInstance();

    const std::vector<std::string> log = rig.LogTexts();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1], "Detected Quorlink ASIC rev 2A");
    EXPECT_EQ(rig.bus.Count(BusAccess::kMem32), 0u);
    EXPECT_EQ(rig.bus.Count(BusAccess::kOut32), 1u);
    EXPECT_EQ(log.back(), "Quorlink Utility exiting");
    EXPECT_EQ(rig.ui.window.back(), "dispose");
    EXPECT_EQ(rig.ui.window[rig.ui.window.size() - 2], "pos 32");
}

TEST(Run, NoBaseKeyUsesDefaultsAndTheRootFolder) {
    Rig rig;  // no registry keys at all
    rig.bus.AddBridge(0, 3, kBridge, 1);
    rig.bus.Set32(0, 3, 0x60, 0xFFFFFFFD);  // bit 1 clear at the default offset
    COptimizerApp app(rig.platform);

    app.InitInstance();

    EXPECT_EQ(rig.file.path, "\\quorlink.log");
    EXPECT_EQ(app.m_dwRevisionMask, 2u);
    EXPECT_EQ(app.m_dwRevisionOffset, 0x60u);
    EXPECT_EQ(app.m_nAsicRevision, REV_2);
    EXPECT_TRUE(rig.registry.keys.empty());  // no key is ever created
}

TEST(Run, AFailedLogOpenChangesNothingElse) {
    Rig withLog, withoutLog;
    BuildRunExample(withLog);
    BuildRunExample(withoutLog);
    withoutLog.file.failOpen = true;

    COptimizerApp a(withLog.platform);
    a.InitInstance();
    COptimizerApp b(withoutLog.platform);
    b.InitInstance();

    EXPECT_EQ(b.m_bLogEnabled, FALSE);
    EXPECT_TRUE(withoutLog.file.bytes.empty());
    EXPECT_EQ(withoutLog.file.writes, 0);
    EXPECT_EQ(withoutLog.bus.accesses.size(), withLog.bus.accesses.size());
    EXPECT_EQ(withoutLog.ui.window, withLog.ui.window);
    EXPECT_EQ(withoutLog.sleep.pauses, withLog.sleep.pauses);
}

TEST(Run, GoesOnWithoutAWindowWhenNoneCanBeMade) {
    Rig rig;
    BuildRunExample(rig);
    rig.ui.makeWindow = false;
    COptimizerApp app(rig.platform);

    app.InitInstance();

    EXPECT_EQ(rig.LogTexts().size(), 8u);
    EXPECT_EQ(rig.bus.Writes().size(), 2u);
    EXPECT_TRUE(rig.ui.window.empty());
}

TEST(Run, ASecondRunEmptiesTheFirstRunsLog) {
    Rig rig;
    BuildRunExample(rig);
    {
        COptimizerApp first(rig.platform);
        first.InitInstance();
    }
    const std::string firstLog = rig.file.bytes;
    rig.clock.time.second = 10;
    {
        COptimizerApp second(rig.platform);
        second.InitInstance();
    }
    EXPECT_EQ(rig.file.bytes.size(), firstLog.size());
    EXPECT_NE(rig.file.bytes, firstLog);  // the new stamps, not appended
}

}  // namespace
