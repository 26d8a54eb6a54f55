// Compatibility check: a marked device on revision 2 raises the box.
#include <gtest/gtest.h>

#include "app/optimizer_app.h"
#include "fakes.h"
#include "res/catalogue.h"

namespace {

constexpr uint32_t kDevice = 0x12345678;

struct MarkCase {
    const char* name;
    int64_t stored;  // -1: absent
    int32_t revision;
    bool fires;
};

class Compatibility : public ::testing::TestWithParam<MarkCase> {};

TEST_P(Compatibility, FiresOnlyForAMarkedDeviceOnRevisionTwo) {
    const MarkCase& c = GetParam();
    Rig rig;
    rig.DeviceValue(kDevice, "doCompatibilityCheck", c.stored);
    COptimizerApp app(rig.platform);
    app.m_nAsicRevision = c.revision;
    rig.Start(app);

    EXPECT_EQ(app.CheckCompatibility(3, 7, kDevice), c.fires ? TRUE : FALSE);
    rig.Finish(app);

    // The stop is the account's too: the report of the run names it.
    const std::optional<RunAccount::Stop> stop = app.Account().stop;
    if (!c.fires) {
        EXPECT_TRUE(rig.ui.boxes.empty());
        EXPECT_TRUE(rig.file.bytes.empty());
        EXPECT_FALSE(stop.has_value());
        return;
    }
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->id, kDevice);
    EXPECT_EQ(stop->bus, 3u);
    EXPECT_EQ(stop->device, 7u);
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_TRUE(rig.ui.boxes[0].owned);
    EXPECT_EQ(rig.ui.boxes[0].caption, "Quorlink Compatibility Warning");
    EXPECT_EQ(rig.ui.boxes[0].text, CatalogueText(IDS_COMPAT_WARNING));
    EXPECT_EQ(rig.ui.boxes[0].style, 0x30u);
    EXPECT_EQ(rig.LogTexts(), std::vector<std::string>{
                                  "Detected incompatible device 0x12345678 at PCI bus 3 device 7"});
    // The box comes first: the line is stamped when the user closed it.
    EXPECT_EQ(rig.Timeline({"box", "log", "status", "sleep"}),
              (std::vector<std::string>{
                  "box Quorlink Compatibility Warning",
                  "log Detected incompatible device 0x12345678 at PCI bus 3 device 7"}));
}

INSTANTIATE_TEST_SUITE_P(
    Marks, Compatibility,
    ::testing::Values(MarkCase{"Absent", -1, REV_2, false}, MarkCase{"Zero", 0, REV_2, false},
                      MarkCase{"StoredAllOnes", 0xFFFFFFFF, REV_2, false},
                      MarkCase{"MarkedOnTwoA", 1, REV_2A, false}, MarkCase{"One", 1, REV_2, true},
                      MarkCase{"Two", 2, REV_2, true}, MarkCase{"TopBit", 0x80000000, REV_2, true},
                      MarkCase{"MinusTwo", 0xFFFFFFFE, REV_2, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Compatibility, NoMainWindowMeansNoOwner) {
    Rig rig;
    rig.DeviceValue(kDevice, "doCompatibilityCheck", 1);
    COptimizerApp app(rig.platform);
    app.m_nAsicRevision = REV_2;

    EXPECT_EQ(app.CheckCompatibility(0, 0, kDevice), TRUE);
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_FALSE(rig.ui.boxes[0].owned);
}

TEST(Compatibility, AMarkedQuorlinkBridgeStopsAfterTheWalkBehindIt) {
    Rig rig;
    const uint32_t bridge = 0x6A523B7D;
    rig.Install();
    rig.AddQuorlinkBridge(0, 2, 1, 0);
    rig.bus.AddDevice(1, 0, 0x11112222);
    rig.DeviceValue(bridge, "doCompatibilityCheck", 1);
    COptimizerApp app(rig.platform);

    app.InitInstance();

    EXPECT_EQ(rig.ui.boxes.size(), 1u);
    const std::vector<std::string> log = rig.LogTexts();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[4], "Detected incompatible device 0x6a523b7d at PCI bus 0 device 2");
    EXPECT_EQ(log[5], "Quorlink Utility exiting");
    EXPECT_EQ(rig.ui.steps, 2 + 32);  // bus 0 slots 0-1, all of bus 1
    EXPECT_EQ(rig.ui.window[rig.ui.window.size() - 2], "pos 32");
}

}  // namespace
