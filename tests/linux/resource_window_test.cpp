// Which device's window holds a physical address, and the one 32-bit store
// through its mapped resource file (a plain file stands in for it here).
#include <gtest/gtest.h>

#include "platform/resource_window_linux.h"
#include "temp_dir.h"

namespace {

const std::vector<DeviceWindow> kWindows = {
    {1, 0, 0, 0, 0xE0000000, 0x1000},  // a controller's BAR0, 4 KB
    {1, 0, 0, 2, 0xE0001000, 0},       // unsized: never matches
    {0, 2, 0, 1, 0xF0000000, 0x100},
};

struct Where {
    uint32_t address;
    int window;  // index into kWindows, -1 for none
};

class WindowOfAnAddress : public ::testing::TestWithParam<Where> {};

TEST_P(WindowOfAnAddress, HoldsAllFourBytes) {
    const DeviceWindow* found = FindWindow(kWindows, GetParam().address);
    const DeviceWindow* expected = GetParam().window < 0 ? nullptr : &kWindows[GetParam().window];
    EXPECT_EQ(found, expected) << std::hex << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(Addresses, WindowOfAnAddress,
                         ::testing::Values(Where{0xE0000030, 0}, Where{0xE0000000, 0},
                                           Where{0xE0000FFC, 0}, Where{0xE0000FFD, -1},
                                           Where{0xDFFFFFFE, -1}, Where{0xE0001030, -1},
                                           Where{0xF00000FC, 2}, Where{0xFFFFFFFE, -1}));

TEST(ResourceWindow, IsTheDevicesOwnResourceFile) {
    EXPECT_EQ(ResourcePath("/sys/bus/pci", DeviceWindow{1, 0x1f, 3, 2, 0, 0}),
              "/sys/bus/pci/devices/0000:01:1f.3/resource2");
}

TEST(ResourceWindow, WritesOneWordAtItsOffsetAndNothingElse) {
    TempDir dir;
    const std::string path = dir / "resource0";
    const std::string before(0x2000, '\xAA');  // two pages
    WriteFile(path, before);
    std::string error;
    ASSERT_TRUE(WriteResource32(path, 0x1030, 0x11223344, &error)) << error;
    std::string expected = before;
    expected.replace(0x1030, 4, "\x44\x33\x22\x11");
    EXPECT_EQ(ReadFile(path), expected);
}

TEST(ResourceWindow, RefusesWhatOneStoreCannotDo) {
    TempDir dir;
    WriteFile(dir / "resource0", std::string(0x1000, '\0'));
    std::string error;
    EXPECT_FALSE(WriteResource32(dir / "resource0", 0x31, 0, &error));
    EXPECT_NE(error.find("unaligned"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(dir / "resource0"), std::string(0x1000, '\0'));
    EXPECT_FALSE(WriteResource32(dir / "missing", 0x30, 0, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

}  // namespace
