// Controller tuning: the cache line size and STOCR, with their switches and
// the guard on where a STOCR write may land.
#include <gtest/gtest.h>

#include "app/optimizer_app.h"
#include "fakes.h"

namespace {

constexpr uint32_t kController = 0x12343B7D;

struct SwitchCase {
    const char* name;
    int64_t stored;  // -1: absent
    int32_t result;
};

class CacheLineSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(CacheLineSwitch, RunsUnlessSwitchedOff) {
    Rig rig;
    rig.bus.AddDevice(1, 0, kController);
    rig.bus.Set32(1, 0, 0x0C, 0x00004008);
    rig.registry.AddKey(DeviceKey(kController));
    if (GetParam().stored >= 0)
        rig.registry.SetDwordValue(DeviceKey(kController), "doCacheLine",
                                   static_cast<uint32_t>(GetParam().stored));
    COptimizerApp app(rig.platform);
    app.m_pProgressDlg = rig.ui.NewProgressWindow();
    app.m_logFile.Open(rig.file, "x");

    EXPECT_EQ(app.OptimizeCacheLine(1, 0, kController), GetParam().result);
    app.m_logFile.Close();

    if (GetParam().result == 0) {
        EXPECT_TRUE(rig.bus.accesses.empty());
        EXPECT_TRUE(rig.LogTexts().empty());
        EXPECT_TRUE(rig.ui.statuses.empty());
        EXPECT_TRUE(rig.sleep.pauses.empty());
        return;
    }
    ASSERT_EQ(rig.bus.Writes().size(), 1u);
    EXPECT_EQ(rig.bus.Writes()[0].offset, 0x0Cu);
    EXPECT_EQ(rig.bus.Writes()[0].value, 0x00004001u);
    EXPECT_EQ(rig.LogTexts(), std::vector<std::string>{"      Optimized TESK device 0x1234"});
    EXPECT_EQ(rig.ui.statuses, std::vector<std::string>{"Optimized TESK device 0x1234"});
    EXPECT_EQ(rig.sleep.pauses, std::vector<uint32_t>{250});
}

INSTANTIATE_TEST_SUITE_P(Values, CacheLineSwitch,
                         ::testing::Values(SwitchCase{"Absent", -1, 1}, SwitchCase{"Off", 0, 0},
                                           SwitchCase{"Three", 3, 3},
                                           SwitchCase{"StoredAllOnes", 0xFFFFFFFF, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OptimizeCacheLine, AlwaysWritesAndKeepsTheUpperBytes) {
    Rig rig;
    rig.bus.AddDevice(1, 0, 0x00C13B7D);
    rig.bus.Set32(1, 0, 0x0C, 0xA5B6C701);  // low byte already 1
    COptimizerApp app(rig.platform);

    app.OptimizeCacheLine(1, 0, 0x00C13B7D);

    ASSERT_EQ(rig.bus.Writes().size(), 1u);
    EXPECT_EQ(rig.bus.Writes()[0].value, 0xA5B6C701u);
}

struct StocrCase {
    const char* name;
    uint32_t bar0, bar1, bar2;
    int64_t address;  // -1: no memory write
};

class Stocr : public ::testing::TestWithParam<StocrCase> {};

TEST_P(Stocr, WritesZeroOnlyIntoAReachableMemoryWindow) {
    const StocrCase& c = GetParam();
    Rig rig;
    rig.bus.AddDevice(1, 0, kController);
    rig.bus.Set32(1, 0, 0x10, c.bar0);
    rig.bus.Set32(1, 0, 0x14, c.bar1);
    rig.bus.Set32(1, 0, 0x18, c.bar2);
    COptimizerApp app(rig.platform);
    app.m_logFile.Open(rig.file, "x");

    EXPECT_EQ(app.WriteStocr(1, 0, kController), 1);
    app.m_logFile.Close();

    const std::vector<BusAccess> writes = rig.bus.Writes();
    if (c.address < 0) {
        EXPECT_TRUE(writes.empty());
    } else {
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].kind, BusAccess::kMem32);
        EXPECT_EQ(writes[0].offset, static_cast<uint32_t>(c.address));
        EXPECT_EQ(writes[0].value, 0u);
    }
    // The line is written whether or not a write took place.
    EXPECT_EQ(rig.LogTexts(), std::vector<std::string>{"      Wrote STOCR for device 0x1234"});
}

INSTANTIATE_TEST_SUITE_P(
    Bars, Stocr,
    ::testing::Values(StocrCase{"Bar0Prefetchable", 0xE0001008, 0xDEAD0000, 0, 0xE0001030},
                      StocrCase{"Bar1WhenBar0Reads0", 0, 0xE0002000, 0, 0xE0002030},
                      StocrCase{"NeitherBar", 0, 0, 0, -1},
                      StocrCase{"IoBar0", 0x0000E001, 0xE0002000, 0, -1},
                      StocrCase{"FlagOnlyBar0", 0x00000008, 0xE0002000, 0, -1},
                      StocrCase{"AllOnesBar0", 0xFFFFFFFF, 0, 0, -1},
                      StocrCase{"TopOfMemoryWouldWrap", 0xFFFFFFF0, 0, 0, -1},
                      StocrCase{"HighestWindowThatFits", 0xFFFFFFC0, 0, 0, 0xFFFFFFF0},
                      StocrCase{"SixtyFourBitBelow4G", 0xE000000C, 0x00000000, 0, 0xE0000030},
                      StocrCase{"SixtyFourBitAbove4G", 0xE000000C, 0x00000001, 0, -1},
                      StocrCase{"SixtyFourBitBar1Above4G", 0, 0xE0000004, 0x00000002, -1},
                      StocrCase{"SixtyFourBitBar1Below4G", 0, 0xE0000004, 0, 0xE0000030}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteStocr, Bar1IsNotReadWhenBar0IsAPlain32BitWindow) {
    Rig rig;
    rig.bus.AddDevice(1, 0, kController);
    rig.bus.Set32(1, 0, 0x10, 0xE0001008);
    COptimizerApp app(rig.platform);
    app.WriteStocr(1, 0, kController);
    EXPECT_EQ(rig.bus.CountAt(BusAccess::kIn32, 0x14), 0u);
}

TEST(WriteStocr, SwitchedOffTouchesNothing) {
    Rig rig;
    rig.bus.AddDevice(1, 0, kController);
    rig.bus.Set32(1, 0, 0x10, 0xE0001008);
    rig.registry.AddKey(DeviceKey(kController));
    rig.registry.SetDwordValue(DeviceKey(kController), "doSTOCR", 0);
    COptimizerApp app(rig.platform);
    app.m_logFile.Open(rig.file, "x");

    EXPECT_EQ(app.WriteStocr(1, 0, kController), 0);
    app.m_logFile.Close();

    EXPECT_TRUE(rig.bus.accesses.empty());
    EXPECT_TRUE(rig.file.bytes.empty());
}

}  // namespace
