// The registry port over a .reg file on disk, and the run's settings rules
// through it: missing file, values of other types, the 256-byte directory,
// and the flag written back by an atomic replacement of the file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sstream>

#include "../unit/fakes.h"
#include "app/optimizer_app.h"
#include "settings/registry_regfile_posix.h"
#include "temp_dir.h"

namespace {

const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
const std::string kSection = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vexmoor\\Quorlink]\r\n";
// The path as Open takes it: no root key in front and a backslash at the end, while the file's
// section line has the root key and no such backslash. Both must lead to the same key.
const std::string kBase = "SOFTWARE\\Vexmoor\\Quorlink\\";

// The run's settings calls with the file for a registry and fakes for the rest.
struct SettingsRig {
    // The members are built in the order they are declared, whatever this list says: errors has to
    // stand before registry, which is given it here, and registry and rig before platform, which
    // app is then built on.
    explicit SettingsRig(const std::string& path) : registry(path, errors) {}
    std::ostringstream errors;
    RegFileRegistry registry;
    Rig rig;
    Platform platform{rig.bus, registry, rig.file, rig.clock, rig.sleep, rig.ui, rig.texts, '/'};
    COptimizerApp app{platform};
};

TEST(RegFileRegistry, SettingsPathIsTheVariablesOrTheMachinesOwn) {
    EXPECT_EQ(RegFileRegistry::PathFrom(nullptr), "/etc/vexmoor/quorlink.reg");
    // A variable that is set but empty counts as unset, so the path falls back to the default.
    EXPECT_EQ(RegFileRegistry::PathFrom(""), "/etc/vexmoor/quorlink.reg");
    EXPECT_EQ(RegFileRegistry::PathFrom("here.reg"), "here.reg");
}

TEST(RegFileRegistry, AMissingFileIsAMachineWithoutTheKeys) {
    TempDir dir;
    SettingsRig s(dir / "absent.reg");
    EXPECT_EQ(s.app.ReadGlobalSettings(), "");
    EXPECT_EQ(s.app.m_dwRevisionMask, 2u);
    EXPECT_EQ(s.app.m_dwRevisionOffset, 0x60u);
    // With no value to read the answer is -1, all bits set; the one-byte case in the next test
    // builds on that.
    EXPECT_EQ(s.app.GetDeviceSetting(0x12343B7D, "isTesk"), -1);
    EXPECT_EQ(s.app.ReadNotFoundFlag(), 1u);
    s.app.WriteNotFoundFlag(0);
    EXPECT_FALSE(std::filesystem::exists(dir / "absent.reg"));  // never created
    EXPECT_EQ(s.errors.str(), "");
}

TEST(RegFileRegistry, ValuesOfAnotherTypeLandAsWindowsWouldHandThemOut) {
    TempDir dir;
    WriteFile(dir / "q.reg", kHeader + kSection +
                                 "\"revisionMask\"=\"2\"\r\n"  // text "2\0"
                                 "\"revisionOffset\"=hex(b):40,00,00,00,00,00,00,00\r\n"  // too big
                                 "\"InstallDir\"=dword:0000412f\r\n"  // "/A\0\0"
                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vexmoor\\Quorlink\\12343B7D]\r\n"
                                 "\"isTesk\"=hex:05\r\n");
    SettingsRig s(dir / "q.reg");
    // A dword lies in memory low byte first, so 0000412f is the bytes 2F 41 00 00, which read as
    // text are "/A" and its end.
    EXPECT_EQ(s.app.ReadGlobalSettings(), "/A");
    // "2" and its zero over the low bytes of the default 2.
    EXPECT_EQ(s.app.m_dwRevisionMask, 0x00000032u);
    // Eight bytes do not fit the four of the setting, so the default 0x60 stays whole; a cut-off
    // copy would have given 0x40.
    EXPECT_EQ(s.app.m_dwRevisionOffset, 0x60u);
    // The single byte 05 replaces only the lowest byte of the preset -1: FFFFFFFF becomes
    // FFFFFF05.
    EXPECT_EQ(s.app.GetDeviceSetting(0x12343B7D, "isTesk"), static_cast<int32_t>(0xFFFFFF05));
}

TEST(RegFileRegistry, QueryReportsTheSizeAValueNeeds) {
    TempDir dir;
    WriteFile(dir / "q.reg", kHeader + kSection + "\"InstallDir\"=\"abc\"\r\n");
    std::ostringstream errors;
    RegFileRegistry registry(dir / "q.reg", errors);
    RegistryPort::Key key = 0;
    ASSERT_TRUE(registry.Open(kBase.c_str(), RegistryPort::kQueryValue, &key));
    char buffer[8] = "xxxxxxx";
    // One byte short: "abc" takes four with its zero. The failed query puts the needed 4 into
    // size, and the next call succeeds because it passes that same variable on.
    uint32_t size = 3;
    EXPECT_EQ(registry.Query(key, "InstallDir", buffer, &size),
              RegistryPort::QueryResult::kMoreData);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(registry.Query(key, "InstallDir", buffer, &size), RegistryPort::QueryResult::kOk);
    // Five bytes are compared, one more than the value has, to show that the 'x' behind the zero
    // was left alone. The explicit length keeps the literal from ending at its own zero.
    EXPECT_EQ(std::string(buffer, 5), std::string("abc\0x", 5));
    EXPECT_EQ(registry.Query(key, "nothing", buffer, &size), RegistryPort::QueryResult::kMissing);
    registry.Close(key);
    // A closed key finds nothing, even though the value is still in the file.
    EXPECT_EQ(registry.Query(key, "InstallDir", buffer, &size),
              RegistryPort::QueryResult::kMissing);
}

TEST(RegFileRegistry, AnInstallDirThatDoesNotFitItsBufferIsNotUsed) {
    TempDir dir;
    const std::string fits(255, 'd');  // 256 bytes with its zero
    // 255 characters and the zero fill the 256 bytes exactly; 256 characters need 257, and then
    // the result is empty, not a shortened path.
    for (const std::string& installDir : {fits, fits + "d"}) {
        WriteFile(dir / "q.reg", kHeader + kSection + "\"InstallDir\"=\"" + installDir + "\"\r\n");
        SettingsRig s(dir / "q.reg");
        EXPECT_EQ(s.app.ReadGlobalSettings(), installDir.size() == 255 ? fits : "")
            << installDir.size() << " characters";
    }
}

TEST(RegFileRegistry, AMalformedLineIsReportedOnceThoughEveryOpenRereads) {
    TempDir dir;
    WriteFile(dir / "q.reg", kHeader + kSection +
                                 "\"revisionMask\"=dword:zz\r\n"
                                 "\"revisionOffset\"=dword:00000044\r\n");
    SettingsRig s(dir / "q.reg");
    s.app.ReadGlobalSettings();
    s.app.ReadNotFoundFlag();
    EXPECT_EQ(s.app.m_dwRevisionMask, 2u);
    EXPECT_EQ(s.app.m_dwRevisionOffset, 0x44u);
    // The whole text is compared, so a second report from the later read would fail here. The bad
    // value keeps its default of 2, and the line after it is still read.
    EXPECT_EQ(s.errors.str(),
              "settings: " + (dir / "q.reg") +
                  ": line 4: value \"revisionMask\": dword: needs 1 to 8 hex digits\n");
}

TEST(RegFileRegistry, TheFlagIsWrittenByReplacingTheFileWhole) {
    TempDir dir;
    const std::string path = dir / "q.reg";
    const std::string before = kHeader + "; keep me\r\n" + kSection +
                               "\"InstallDir\"=\"/opt/quorlink\"\r\n"
                               "\"doNotFoundWarning\"=dword:00000001\r\n";
    WriteFile(path, before);
    // A mode set on purpose, so that the check further down shows the new file taking over the old
    // one's permissions.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // A reader that opened the old file keeps reading the old file.
    std::ifstream reader(path, std::ios::binary);
    struct stat old {};
    ::stat(path.c_str(), &old);

    SettingsRig s(path);
    s.app.WriteNotFoundFlag(0);

    std::string expected = before;
    // Both texts are 14 characters long; all other bytes, the comment line and the CRLF ends
    // included, must come back unchanged.
    expected.replace(expected.find("dword:00000001"), 14, "dword:00000000");
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_EQ(s.app.ReadNotFoundFlag(), 0u);

    struct stat now {};
    ::stat(path.c_str(), &now);
    // The open reader keeps the old inode in use, so its number cannot be given to the new file
    // and a difference here is certain proof of a replacement.
    EXPECT_NE(now.st_ino, old.st_ino);
    EXPECT_EQ(now.st_mode & 07777, 0640u);
    std::ostringstream oldContent;
    oldContent << reader.rdbuf();
    EXPECT_EQ(oldContent.str(), before);
    // Nothing but the settings file is left in its folder.
    size_t entries = 0;
    // A temporary file left behind by the replacement would make the count 2.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(s.errors.str(), "");
}

TEST(RegFileRegistry, ALinkedSettingsFileIsReplacedWhereItLies) {
    TempDir dir;
    std::filesystem::create_directory(dir / "real");
    WriteFile(dir / "real/q.reg", kHeader + kSection);
    std::filesystem::create_symlink(dir / "real/q.reg", dir / "link.reg");

    SettingsRig s(dir / "link.reg");
    s.app.WriteNotFoundFlag(0);
    // A rename onto the link's own path would put a plain file in its place and leave the real
    // file as it was.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.reg"));
    // The section held no flag before, so this also covers adding a value that was not there.
    EXPECT_NE(ReadFile(dir / "real/q.reg").find("\"doNotFoundWarning\"=dword:00000000"),
              std::string::npos);
}

TEST(RegFileRegistry, WithoutTheRightToRewriteTheFileTheOpenForSetFails) {
    TempDir dir;
    const std::string path = dir / "q.reg";
    const std::string before = kHeader + kSection + "\"doNotFoundWarning\"=dword:00000001\r\n";
    WriteFile(path, before);
    ::chmod(path.c_str(), 0444);
    ::chmod(dir.Path().c_str(), 0555);
    // Root passes every permission check, so a root test run asks as an
    // ordinary user, from a child process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, since after setuid the process may no longer change it. Exit
        // status 2 means the rights could not be dropped, 1 that an Open answered wrongly, 0 that
        // both were as expected.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        std::ostringstream errors;
        RegFileRegistry registry(path, errors);
        RegistryPort::Key key = 0;
        const bool query = registry.Open(kBase.c_str(), RegistryPort::kQueryValue, &key);
        const bool set = registry.Open(kBase.c_str(), RegistryPort::kSetValue, &key);
        ::_exit(query && !set ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(dir.Path().c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(path), before);
}

TEST(RegFileRegistry, ASetThroughAKeyOpenedForQueryWritesNothing) {
    TempDir dir;
    const std::string before = kHeader + kSection + "\"doNotFoundWarning\"=dword:00000001\r\n";
    WriteFile(dir / "q.reg", before);
    std::ostringstream errors;
    RegFileRegistry registry(dir / "q.reg", errors);
    RegistryPort::Key key = 0;
    ASSERT_TRUE(registry.Open(kBase.c_str(), RegistryPort::kQueryValue, &key));
    // The key was opened without the right to set, so the call must leave the file as it is, byte
    // for byte.
    registry.SetDword(key, "doNotFoundWarning", 0);
    EXPECT_EQ(ReadFile(dir / "q.reg"), before);
}

}  // namespace
