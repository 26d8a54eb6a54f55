// Bridge search, revision detection and the not-found flag.
#include <gtest/gtest.h>

#include "app/optimizer_app.h"
#include "fakes.h"

namespace {

constexpr uint32_t kBridge = 0x6A523B7D;

struct NoticeCase {
    const char* name;
    bool tick;
    bool ok;
    int64_t flagAfter;  // -1: never written
};

class NotFoundNotice : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(NotFoundNotice, OnlyATickedBoxClosedWithOkClearsTheFlag) {
    const NoticeCase& c = GetParam();
    Rig rig;
    rig.Install();
    rig.ui.tickBox = c.tick;
    rig.ui.closeWithOk = c.ok;
    COptimizerApp app(rig.platform);

    EXPECT_EQ(app.FindBridge(), REV_NONE);

    EXPECT_EQ(rig.ui.noticesShown, 1);
    EXPECT_EQ(rig.registry.Dword(kBaseKey, "doNotFoundWarning"), c.flagAfter);
    EXPECT_EQ(rig.ui.noticesAlive, 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, NotFoundNotice,
                         ::testing::Values(NoticeCase{"TickedOk", true, true, 0},
                                           NoticeCase{"TickedEscape", true, false, -1},
                                           NoticeCase{"UntickedOk", false, true, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindBridge, AClearedFlagShowsNoNoticeButStillLogs) {
    Rig rig;
    rig.Install();
    rig.ui.tickBox = true;
    {
        COptimizerApp first(rig.platform);
        first.InitInstance();
    }
    ASSERT_EQ(rig.registry.Dword(kBaseKey, "doNotFoundWarning"), 0);

    COptimizerApp second(rig.platform);
    second.InitInstance();

    EXPECT_EQ(rig.ui.noticesShown, 1);  // the first run's only
    EXPECT_EQ(rig.LogTexts()[1], "Quorlink Interface not found");
}

TEST(FindBridge, WithoutTheBaseKeyTheNoticeShowsEveryTimeAndNothingIsWritten) {
    Rig rig;
    rig.ui.tickBox = true;
    for (int run = 0; run < 2; ++run) {
        COptimizerApp app(rig.platform);
        app.InitInstance();
    }
    EXPECT_EQ(rig.ui.noticesShown, 2);
    EXPECT_TRUE(rig.registry.keys.empty());
    for (const std::string& call : rig.registry.calls)
        EXPECT_EQ(call.rfind("set", 0), std::string::npos);
}

TEST(FindBridge, ScansExactly255BusesOf32DevicesInOrder) {
    Rig rig;
    COptimizerApp app(rig.platform);
    app.FindBridge();

    ASSERT_EQ(rig.bus.accesses.size(), 8160u);
    for (size_t i = 0; i < rig.bus.accesses.size(); ++i) {
        const BusAccess& a = rig.bus.accesses[i];
        ASSERT_EQ(a.kind, BusAccess::kIn32);
        ASSERT_EQ(a.bus, i / 32);
        ASSERT_EQ(a.device, i % 32);
        ASSERT_EQ(a.function, 0u);
        ASSERT_EQ(a.offset, 0u);
    }
}

TEST(FindBridge, TheFirstRevisionTwoBridgeEndsTheScan) {
    Rig rig;
    rig.Install();
    rig.bus.AddDevice(2, 7, kBridge);
    rig.bus.Set32(2, 7, 0x60, 0x0);
    COptimizerApp app(rig.platform);

    EXPECT_EQ(app.FindBridge(), REV_2);

    EXPECT_EQ(rig.bus.CountAt(BusAccess::kIn32, 0x00), 2u * 32 + 8);
    EXPECT_EQ(rig.bus.CountAt(BusAccess::kIn32, 0x60), 1u);
    EXPECT_EQ(rig.registry.Dword(kBaseKey, "doNotFoundWarning"), 1);
    EXPECT_EQ(rig.ui.noticesShown, 0);
    EXPECT_EQ(rig.ui.noticesMade, 1);
    EXPECT_EQ(rig.ui.noticesAlive, 0);
    EXPECT_TRUE(rig.file.bytes.empty());
}

TEST(FindBridge, RevisionTwoAScansEverythingAndWritesTheFlagAtEachBridge) {
    Rig rig;
    rig.Install();
    rig.registry.SetDwordValue(kBaseKey, "doNotFoundWarning", 0);
    rig.bus.AddDevice(0, 1, kBridge);
    rig.bus.Set32(0, 1, 0x60, 0x2);
    rig.bus.AddDevice(9, 4, kBridge);
    rig.bus.Set32(9, 4, 0x60, 0x6);
    COptimizerApp app(rig.platform);

    EXPECT_EQ(app.FindBridge(), REV_2A);

    EXPECT_EQ(rig.bus.CountAt(BusAccess::kIn32, 0x00), 8160u);
    EXPECT_EQ(
        rig.EventsStartingWith("reg set"),
        (std::vector<std::string>{"reg set doNotFoundWarning 1", "reg set doNotFoundWarning 1"}));
    EXPECT_EQ(rig.ui.noticesShown, 0);
}

TEST(FindBridge, ALaterRevisionTwoBridgeWinsAfterATwoABridge) {
    Rig rig;
    rig.Install();
    rig.bus.AddDevice(0, 1, kBridge);
    rig.bus.Set32(0, 1, 0x60, 0x2);
    rig.bus.AddDevice(3, 0, kBridge);
    rig.bus.Set32(3, 0, 0x60, 0x1);
    COptimizerApp app(rig.platform);

    EXPECT_EQ(app.FindBridge(), REV_2);
    EXPECT_EQ(rig.EventsStartingWith("reg set").size(), 2u);
}

TEST(FindBridge, OffsetAndMaskComeFromTheSettings) {
    Rig rig;
    rig.Install();
    rig.registry.SetDwordValue(kBaseKey, "revisionOffset", 0x64);
    rig.registry.SetDwordValue(kBaseKey, "revisionMask", 0x10);
    rig.bus.AddDevice(0, 5, kBridge);
    rig.bus.Set32(0, 5, 0x60, 0x0);   // would say 2 at the default place
    rig.bus.Set32(0, 5, 0x64, 0x10);  // bit 4 set: 2A
    COptimizerApp app(rig.platform);
    app.ReadGlobalSettings();

    EXPECT_EQ(app.FindBridge(), REV_2A);
    EXPECT_EQ(rig.bus.CountAt(BusAccess::kIn32, 0x64), 1u);
    EXPECT_EQ(rig.bus.CountAt(BusAccess::kIn32, 0x60), 0u);

    rig.bus.Set32(0, 5, 0x64, 0xFFFFFFEF);  // only bit 4 decides
    EXPECT_EQ(app.FindBridge(), REV_2);
}

TEST(FindBridge, AMaskOfZeroMakesTheFirstBridgeRevisionTwo) {
    Rig rig;
    rig.bus.AddDevice(0, 0, kBridge);
    rig.bus.Set32(0, 0, 0x60, 0xFFFFFFFF);
    COptimizerApp app(rig.platform);
    app.m_dwRevisionMask = 0;
    EXPECT_EQ(app.FindBridge(), REV_2);
}

TEST(FindBridge, ABridgeOnBus255IsNeverSeen) {
    Rig rig;
    rig.Install();
    rig.bus.AddDevice(255, 0, kBridge);
    rig.bus.Set32(255, 0, 0x60, 0x0);
    COptimizerApp app(rig.platform);

    EXPECT_EQ(app.FindBridge(), REV_NONE);
    for (const BusAccess& a : rig.bus.accesses) EXPECT_LT(a.bus, 255u);
}

}  // namespace
