// Bridge search, revision detection and the not-found flag.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/optimizer_app.h"
#include "fakes.h"

namespace {

constexpr uint32_t kBridge = 0x6A523B7D;

struct Found {
    uint32_t bus, device, id;
    uint32_t revision;  // the word at the revision offset in force
};

struct SearchCase {
    const char* name;
    std::vector<Found> devices;
    int64_t mask, offset;  // in the settings; kAbsent: the defaults
    int32_t result;
    size_t slotsProbed;                      // identifier reads before the search ended
    std::vector<std::string> revisionReads;  // "bus:device@offset", in order
};

// The search's trace but for its identifier reads: "flag 1" for each flag
// write, "bus:device@offset" for each other read, in order.
std::vector<std::string> FlagsAndReads(const Rig& rig) {
    std::vector<std::string> trace;
    for (const std::string& e : rig.events) {
        unsigned b = 0, d = 0, o = 0;
        if (e == "reg set doNotFoundWarning 1") {
            trace.push_back("flag 1");
        } else if (std::sscanf(e.c_str(), "in32 %x:%x %x", &b, &d, &o) == 3 && o != 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%u:%u@%x", b, d, o);
            trace.push_back(text);
        }
    }
    return trace;
}

class Search : public ::testing::TestWithParam<SearchCase> {};

TEST_P(Search, ProbesInOrderAndDecidesAtTheFirstRevisionTwoBridge) {
    const SearchCase& c = GetParam();
    Rig rig;
    rig.Install();
    rig.registry.SetDwordValue(kBaseKey, "doNotFoundWarning", 0);  // no notice in the way
    if (c.mask != kAbsent)
        rig.registry.SetDwordValue(kBaseKey, "revisionMask", static_cast<uint32_t>(c.mask));
    if (c.offset != kAbsent)
        rig.registry.SetDwordValue(kBaseKey, "revisionOffset", static_cast<uint32_t>(c.offset));
    const uint32_t offset = c.offset != kAbsent ? static_cast<uint32_t>(c.offset) : 0x60;
    for (const Found& f : c.devices) {
        rig.bus.AddDevice(f.bus, f.device, f.id);  // zero elsewhere, 0x60 included
        rig.bus.Set32(f.bus, f.device, offset, f.revision);
    }
    rig.bus.traceEvents = true;
    COptimizerApp app(rig.platform);
    app.ReadGlobalSettings();
    rig.Start(app);
    const std::vector<std::string> windowBefore = rig.ui.window;

    EXPECT_EQ(app.FindBridge(), c.result);
    rig.Finish(app);

    // Every slot of buses 0-254 in order, function 0, until the search ends.
    size_t probed = 0;
    for (const BusAccess& a : rig.bus.accesses) {
        ASSERT_EQ(a.kind, BusAccess::kIn32);
        ASSERT_EQ(a.function, 0u);
        ASSERT_LT(a.bus, 255u);
        if (a.offset != 0) continue;
        ASSERT_EQ(a.bus * 32 + a.device, probed) << "slot out of order";
        ++probed;
    }
    EXPECT_EQ(probed, c.slotsProbed);

    // The flag is written at each bridge met, before its revision is read.
    std::vector<std::string> expected;
    for (const std::string& read : c.revisionReads) {
        expected.push_back("flag 1");
        expected.push_back(read);
    }
    EXPECT_EQ(FlagsAndReads(rig), expected);
    EXPECT_EQ(rig.registry.Dword(kBaseKey, "doNotFoundWarning"), c.revisionReads.empty() ? 0 : 1);

    // Only the not-found case logs; the search never touches the window or pauses.
    EXPECT_EQ(rig.LogTexts(), c.result == REV_NONE
                                  ? std::vector<std::string>{"Quorlink Interface not found"}
                                  : std::vector<std::string>{});
    EXPECT_EQ(rig.ui.window, windowBefore);
    EXPECT_TRUE(rig.sleep.pauses.empty());
    EXPECT_EQ(rig.ui.noticesShown, 0);
    EXPECT_EQ(rig.ui.noticesMade, 1);
    EXPECT_EQ(rig.ui.noticesAlive, 0);
}

// clang-format off
const SearchCase kSearches[] = {
    {"NoBridge", {}, kAbsent, kAbsent, REV_NONE, 8160, {}},
    {"TheFirstRevisionTwoBridgeEndsTheScan",
     {{2, 7, kBridge, 0x0}}, kAbsent, kAbsent, REV_2, 2 * 32 + 8, {"2:7@60"}},
    {"RevisionTwoAScansEverythingAndWritesTheFlagAtEachBridge",
     {{0, 1, kBridge, 0x2}, {9, 4, kBridge, 0x6}}, kAbsent, kAbsent, REV_2A, 8160,
     {"0:1@60", "9:4@60"}},
    {"ALaterRevisionTwoBridgeWinsAfterATwoABridge",
     {{0, 1, kBridge, 0x2}, {3, 0, kBridge, 0x1}}, kAbsent, kAbsent, REV_2, 3 * 32 + 1,
     {"0:1@60", "3:0@60"}},
    // Offset 0x60 reads 0 everywhere: revision 2, had the default place been read.
    {"OffsetAndMaskComeFromTheSettings",
     {{0, 5, kBridge, 0x10}}, 0x10, 0x64, REV_2A, 8160, {"0:5@64"}},
    {"OnlyTheMaskBitsDecide",
     {{0, 5, kBridge, 0xFFFFFFEF}}, 0x10, 0x64, REV_2, 6, {"0:5@64"}},
    {"AMaskOfZeroMakesTheFirstBridgeRevisionTwo",
     {{0, 0, kBridge, 0xFFFFFFFF}}, 0, kAbsent, REV_2, 1, {"0:0@60"}},
    {"AnAllOnesMaskSeesTheTopBit",
     {{0, 0, kBridge, 0x80000000}}, 0xFFFFFFFF, kAbsent, REV_2A, 8160, {"0:0@60"}},
    {"ABridgeOnBus255IsNeverSeen",
     {{255, 0, kBridge, 0x0}}, kAbsent, kAbsent, REV_NONE, 8160, {}},
    // Words that hold every bit of the bridge's, or one half of it: no bridge.
    {"AnotherVendorWithTheBridgesBits",
     {{0, 3, 0x6A527B7D, 0x0}}, kAbsent, kAbsent, REV_NONE, 8160, {}},
    {"ADeviceIdWithAnExtraBit",
     {{0, 3, 0xEA523B7D, 0x0}, {0, 4, 0x6A533B7D, 0x0}}, kAbsent, kAbsent, REV_NONE, 8160, {}},
    {"TheBridgesDeviceIdOnAnotherVendor",
     {{0, 3, 0x6A528086, 0x0}}, kAbsent, kAbsent, REV_NONE, 8160, {}},
    {"AnotherVexmoorDevice",
     {{0, 3, 0x12343B7D, 0x0}}, kAbsent, kAbsent, REV_NONE, 8160, {}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Machines, Search, ::testing::ValuesIn(kSearches),
                         [](const auto& info) { return std::string(info.param.name); });

struct NoticeCase {
    const char* name;
    bool baseKey;
    int64_t storedFlag;  // kAbsent: no value
    bool tick, ok;       // how the user closes the notice
    bool shown;
    int64_t flagAfter;  // kAbsent: none
};

class NotFoundNotice : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(NotFoundNotice, ShowsWhileTheFlagAllowsAndLogsOnceAnswered) {
    const NoticeCase& c = GetParam();
    Rig rig;
    if (c.baseKey) rig.Install();
    if (c.storedFlag != kAbsent)
        rig.registry.SetDwordValue(kBaseKey, "doNotFoundWarning",
                                   static_cast<uint32_t>(c.storedFlag));
    rig.ui.tickBox = c.tick;
    rig.ui.closeWithOk = c.ok;
    rig.ui.answerMs = 3000;
    const size_t keys = rig.registry.keys.size();
    COptimizerApp app(rig.platform);
    rig.Start(app);

    EXPECT_EQ(app.FindBridge(), REV_NONE);
    rig.Finish(app);

    EXPECT_EQ(rig.ui.noticesShown, c.shown ? 1 : 0);
    EXPECT_EQ(rig.registry.Dword(kBaseKey, "doNotFoundWarning"), c.flagAfter);
    EXPECT_EQ(rig.registry.keys.size(), keys);  // no key is ever made
    EXPECT_EQ(rig.ui.noticesAlive, 0);

    // The line comes after the notice is answered, and is stamped then.
    std::vector<std::string> expected;
    if (c.shown) expected.push_back("notice");
    if (c.flagAfter == 0 && c.storedFlag != 0) expected.push_back("reg set doNotFoundWarning 0");
    expected.push_back("log Quorlink Interface not found");
    EXPECT_EQ(rig.Timeline({"notice", "reg set", "log"}), expected);
    EXPECT_EQ(rig.LogStamps(), std::vector<std::string>{c.shown ? "05 March 2001 14:07:12"
                                                                : "05 March 2001 14:07:09"});
}

INSTANTIATE_TEST_SUITE_P(
    Answers, NotFoundNotice,
    ::testing::Values(NoticeCase{"TickedOk", true, kAbsent, true, true, true, 0},
                      NoticeCase{"TickedEscape", true, kAbsent, true, false, true, kAbsent},
                      NoticeCase{"UntickedOk", true, kAbsent, false, true, true, kAbsent},
                      NoticeCase{"SilencedByAnEarlierRun", true, 0, true, true, false, 0},
                      NoticeCase{"FlagOne", true, 1, false, true, true, 1},
                      NoticeCase{"FlagAllOnes", true, 0xFFFFFFFF, false, true, true, 0xFFFFFFFF},
                      NoticeCase{"FlagTopBit", true, 0x80000000, false, true, true, 0x80000000},
                      NoticeCase{"NoBaseKeyShowsAndKeepsNothing", false, kAbsent, true, true, true,
                                 kAbsent}),
    [](const auto& info) { return std::string(info.param.name); });

// Two runs, the box ticked and closed with OK in each: only a base key
// remembers the answer; the line is written either way.
TEST(FindBridge, ATickedNoticeSilencesTheNextRunOnlyWhereTheKeyExists) {
    for (const bool baseKey : {true, false}) {
        Rig rig;
        if (baseKey) rig.Install();
        rig.ui.tickBox = true;
        for (int run = 0; run < 2; ++run) {
            COptimizerApp app(rig.platform);
            app.InitInstance();
            EXPECT_EQ(rig.LogTexts()[1], "Quorlink Interface not found") << "run " << run;
        }
        EXPECT_EQ(rig.ui.noticesShown, baseKey ? 1 : 2) << "base key " << baseKey;
    }
}

}  // namespace
