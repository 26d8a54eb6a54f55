// The settings store: key names, raw bytes, defaults and sizes.
#include <gtest/gtest.h>

#include "app/optimizer_app.h"
#include "fakes.h"

namespace {

TEST(DeviceSetting, KeysAreEightUppercaseDigitsAppendedToTheBasePath) {
    EXPECT_EQ(DeviceKey(0x12343B7D), "SOFTWARE\\Vexmoor\\Quorlink\\12343B7D");
    EXPECT_EQ(DeviceKey(0x00013B7D), "SOFTWARE\\Vexmoor\\Quorlink\\00013B7D");
    EXPECT_EQ(DeviceKey(0x6a523b7d), "SOFTWARE\\Vexmoor\\Quorlink\\6A523B7D");
}

TEST(DeviceSetting, OpensQueriesAndClosesAnewOnEveryCall) {
    Rig rig;
    rig.registry.AddKey(DeviceKey(0x12343B7D));
    rig.registry.SetDwordValue(DeviceKey(0x12343B7D), "isTesk", 7);
    COptimizerApp app(rig.platform);

    EXPECT_EQ(app.GetDeviceSetting(0x12343B7D, "isTesk"), 7);
    EXPECT_EQ(app.GetDeviceSetting(0x12343B7D, "isTesk"), 7);
    EXPECT_EQ(app.GetDeviceSetting(0x12343B7D, "doSTOCR"), -1);
    EXPECT_EQ(app.GetDeviceSetting(0x99993B7D, "isTesk"), -1);

    const std::string open = "open " + DeviceKey(0x12343B7D) + " 1 ok";
    EXPECT_EQ(rig.registry.calls,
              (std::vector<std::string>{open, "query isTesk", "close", open, "query isTesk",
                                        "close", open, "query doSTOCR", "close",
                                        "open " + DeviceKey(0x99993B7D) + " 1 fail"}));
    EXPECT_EQ(rig.registry.openKeys, 0);
}

using Overflow = FakeRegistry::Overflow;

struct RawCase {
    const char* name;
    uint32_t type;
    std::string bytes;
    int32_t expected;
    Overflow overflow = Overflow::kScribble;  // what a value too large leaves in the buffer
};

class DeviceValueBytes : public ::testing::TestWithParam<RawCase> {};

TEST_P(DeviceValueBytes, LandAsStoredWhenTheyFit) {
    Rig rig;
    rig.registry.overflow = GetParam().overflow;
    rig.registry.AddKey(DeviceKey(1));
    rig.registry.SetRaw(DeviceKey(1), "doCacheLine", GetParam().type, GetParam().bytes);
    COptimizerApp app(rig.platform);
    EXPECT_EQ(app.GetDeviceSetting(1, "doCacheLine"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Types, DeviceValueBytes,
    ::testing::Values(RawCase{"Dword", FakeRegistry::kDword, std::string("\x05\x00\x00\x00", 4), 5},
                      RawCase{"StringOfTwoChars", FakeRegistry::kSz, std::string("0\0", 2),
                              static_cast<int32_t>(0xFFFF0030)},
                      RawCase{"BinaryOfOneByte", FakeRegistry::kBinary, std::string("\x00", 1),
                              static_cast<int32_t>(0xFFFFFF00)},
                      RawCase{"TooLargeIsIgnored", FakeRegistry::kBinary, std::string(8, '\0'), -1},
                      RawCase{"TooLargeIsIgnoredWhateverItLeaves", FakeRegistry::kBinary,
                              std::string(8, '\x05'), -1, Overflow::kPrefix},
                      RawCase{"StoredAllOnes", FakeRegistry::kDword,
                              std::string("\xFF\xFF\xFF\xFF", 4), -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GlobalSettings, MissingValuesKeepTheirDefaults) {
    Rig rig;
    rig.registry.AddKey(kBaseKey);
    rig.registry.SetDwordValue(kBaseKey, "revisionOffset", 0x64);
    COptimizerApp app(rig.platform);

    EXPECT_EQ(app.ReadGlobalSettings(), "");
    EXPECT_EQ(app.m_dwRevisionMask, 2u);
    EXPECT_EQ(app.m_dwRevisionOffset, 0x64u);
    EXPECT_EQ(rig.registry.openKeys, 0);
}

TEST(GlobalSettings, ValuesOfAnotherTypeLandAsStoredAndOversizedOnesAreIgnored) {
    for (const Overflow overflow : {Overflow::kScribble, Overflow::kPrefix}) {
        Rig rig;
        rig.registry.overflow = overflow;
        rig.registry.AddKey(kBaseKey);
        rig.registry.SetRaw(kBaseKey, "revisionMask", FakeRegistry::kSz, std::string("8\0", 2));
        rig.registry.SetRaw(kBaseKey, "revisionOffset", FakeRegistry::kBinary,
                            std::string(8, '\x11'));
        COptimizerApp app(rig.platform);

        app.ReadGlobalSettings();

        EXPECT_EQ(app.m_dwRevisionMask, 0x00000038u);  // '8', 0, then the default's upper bytes
        EXPECT_EQ(app.m_dwRevisionOffset, 0x60u) << "overflow " << static_cast<int>(overflow);
    }
}

struct DirCase {
    const char* name;
    std::string stored;  // raw bytes
    std::string directory;
    Overflow overflow = Overflow::kScribble;  // what a value too large leaves in the buffer
};

class InstallDir : public ::testing::TestWithParam<DirCase> {};

TEST_P(InstallDir, IsTheTextUpToItsZeroWithinTheBuffer) {
    Rig rig;
    rig.registry.overflow = GetParam().overflow;
    rig.registry.AddKey(kBaseKey);
    rig.registry.SetRaw(kBaseKey, "InstallDir", FakeRegistry::kSz, GetParam().stored);
    COptimizerApp app(rig.platform);
    EXPECT_EQ(app.ReadGlobalSettings(), GetParam().directory);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, InstallDir,
    ::testing::Values(DirCase{"Plain", std::string("D:\\Tools\0", 9), "D:\\Tools"},
                      DirCase{"TrailingBackslash", std::string("D:\\Tools\\\0", 10), "D:\\Tools\\"},
                      DirCase{"Chars255Fit", std::string(255, 'a') + '\0', std::string(255, 'a')},
                      DirCase{"Chars256DoNotFit", std::string(256, 'a') + '\0', ""},
                      DirCase{"Fills256WithoutZero", std::string(256, 'a'), ""},
                      DirCase{"Chars300DoNotFit", std::string(300, 'a') + '\0', ""},
                      // The buffer then holds 255 of its characters and a zero.
                      DirCase{"Chars256DoNotFitWhateverTheyLeave", std::string(256, 'a') + '\0', "",
                              Overflow::kPrefix},
                      DirCase{"Chars300DoNotFitWhateverTheyLeave", std::string(300, 'a') + '\0', "",
                              Overflow::kPrefix},
                      DirCase{"StopsAtTheFirstZero", std::string("C:\\a\0junk\0", 10), "C:\\a"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NotFoundFlag, IsReadAsOneWhenMissingAndWrittenOnlyWhereTheKeyExists) {
    Rig rig;
    COptimizerApp app(rig.platform);
    EXPECT_EQ(app.ReadNotFoundFlag(), 1u);
    app.WriteNotFoundFlag(0);
    EXPECT_TRUE(rig.registry.keys.empty());

    rig.registry.AddKey(kBaseKey);
    EXPECT_EQ(app.ReadNotFoundFlag(), 1u);
    app.WriteNotFoundFlag(0);
    EXPECT_EQ(app.ReadNotFoundFlag(), 0u);
    EXPECT_EQ(rig.registry.openKeys, 0);
}

TEST(NotFoundFlag, ARunThatFindsABridgeSetsItBackToOne) {
    Rig rig;
    rig.Install();
    rig.registry.SetDwordValue(kBaseKey, "doNotFoundWarning", 0);
    rig.bus.AddBridge(0, 0, 0x6A523B7D, 1);
    COptimizerApp app(rig.platform);
    app.InitInstance();
    EXPECT_EQ(rig.registry.Dword(kBaseKey, "doNotFoundWarning"), 1);
}

}  // namespace
