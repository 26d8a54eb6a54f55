// Controller identification: vendor, the "isTesk" override, the BAR test.
#include <gtest/gtest.h>

#include "app/optimizer_app.h"
#include "fakes.h"

namespace {

constexpr uint32_t kController = 0x12343B7D;

struct IdentifyCase {
    const char* name;
    int64_t isTesk;  // -1: absent
    uint32_t bar0, bar1, word40;
    int32_t verdict;
    bool readsHardware;
};

class Identify : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(Identify, GivesTheVerdictAndLogsOnlyAController) {
    const IdentifyCase& c = GetParam();
    Rig rig;
    rig.bus.AddDevice(2, 5, kController);
    rig.bus.Set32(2, 5, 0x10, c.bar0);
    rig.bus.Set32(2, 5, 0x14, c.bar1);
    rig.bus.Set32(2, 5, 0x40, c.word40);
    rig.DeviceValue(kController, "isTesk", c.isTesk);
    COptimizerApp app(rig.platform);
    rig.Start(app);

    EXPECT_EQ(app.IsController(2, 5, kController), c.verdict);
    rig.Finish(app);

    const std::vector<uint32_t> expectedReads =
        c.readsHardware ? std::vector<uint32_t>{0x10, 0x14, 0x40} : std::vector<uint32_t>{};
    std::vector<uint32_t> reads;
    for (const BusAccess& a : rig.bus.accesses) reads.push_back(a.offset);
    EXPECT_EQ(reads, expectedReads);
    EXPECT_EQ(
        rig.LogTexts(),
        c.verdict
            ? std::vector<std::string>{"   TESK device 0x12343b7d found at PCI bus 2 device 5"}
            : std::vector<std::string>{});
    EXPECT_EQ(rig.bus.Writes().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Identify,
    ::testing::Values(
        IdentifyCase{"OverrideNo", 0, 0xE0000000, 0, 0x80, 0, false},
        IdentifyCase{"OverrideYes", 1, 0, 0, 0, 1, false},
        IdentifyCase{"OverrideFiveStands", 5, 0, 0, 0, 5, false},
        IdentifyCase{"OverrideTopBitStands", 0x80000000, 0, 0, 0, static_cast<int32_t>(0x80000000),
                     false},
        IdentifyCase{"OverrideMinusTwoStands", 0xFFFFFFFE, 0xE0000000, 0, 0x80, -2, false},
        IdentifyCase{"StoredAllOnesIsAbsent", 0xFFFFFFFF, 0xE0000000, 0, 0x80, 1, true},
        IdentifyCase{"AbsentBar0Match", -1, 0xE0000000, 0, 0x00000080, 1, true},
        IdentifyCase{"TwoDetectsBar0Match", 2, 0xE0000000, 0, 0x00000080, 1, true},
        IdentifyCase{"AbsentBar0WrongBit", -1, 0xE0000000, 0, 0x00008000, 0, true},
        IdentifyCase{"BothBarsNeedBothBits", -1, 0xE0000000, 0xE0010000, 0x00008080, 1, true},
        IdentifyCase{"BothBarsOneBitMissing", -1, 0xE0000000, 0xE0010000, 0x00000080, 0, true},
        IdentifyCase{"NoBarsAlwaysMatch", -1, 0, 0, 0x00000000, 1, true},
        IdentifyCase{"FlagOnlyBarCounts", -1, 0x00000008, 0, 0x00000000, 0, true},
        IdentifyCase{"Bar1AloneNeedsBit15", 2, 0, 0x1, 0x00008000, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct VendorCase {
    const char* name;
    uint32_t id;
};

class ForeignVendor : public ::testing::TestWithParam<VendorCase> {};

// Marked a controller in the settings and with BARs that detection would
// accept, yet not Vexmoor's: never asked about, never read, never logged.
TEST_P(ForeignVendor, IsNeverAskedAbout) {
    const uint32_t id = GetParam().id;
    Rig rig;
    rig.bus.AddDevice(0, 0, id);
    rig.bus.Set32(0, 0, 0x10, 0xE0000000);
    rig.bus.Set32(0, 0, 0x40, 0x80);
    rig.DeviceValue(id, "isTesk", 1);
    COptimizerApp app(rig.platform);
    rig.Start(app);

    EXPECT_EQ(app.IsController(0, 0, id), 0);
    rig.Finish(app);

    EXPECT_TRUE(rig.registry.calls.empty());
    EXPECT_TRUE(rig.bus.accesses.empty());
    EXPECT_TRUE(rig.LogTexts().empty());
}

// Vendor IDs that hold every bit of 0x3B7D, or all but one, and Vexmoor's
// ID in the device half.
INSTANTIATE_TEST_SUITE_P(
    Ids, ForeignVendor,
    ::testing::Values(VendorCase{"AnotherVendor", 0x12348086}, VendorCase{"TopBitMore", 0x1234BB7D},
                      VendorCase{"BitFourteenMore", 0x12347B7D}, VendorCase{"AllOnes", 0x1234FFFF},
                      VendorCase{"LowBitLess", 0x12343B7C}, VendorCase{"BitOneMore", 0x12343B7F},
                      VendorCase{"BitSixLess", 0x12343B3D},
                      VendorCase{"VexmoorAsDeviceId", 0x3B7D8086}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
