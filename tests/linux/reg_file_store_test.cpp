// The settings files on disk under the registry port: the paths, a missing
// file, a file that is no settings file, the administrator's file never
// written, and the program's own state: written back by an atomic
// replacement that keeps its owner, group and mode or says why not, and
// never read or written through a place another user could have planted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>

#include "../unit/fakes.h"
#include "app/optimizer_app.h"
#include "settings/reg_file_store_posix.h"
#include "settings/registry_regfile.h"
#include "temp_dir.h"

namespace {

using Kind = PosixRegFileStore::Kind;

const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
const std::string kSection = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vexmoor\\Quorlink]\r\n";
constexpr uid_t kOtherUser = 65534;

// The run's settings calls over the administrator's file and the state.
struct Files {
    Files(const std::string& settingsPath, const std::string& statePath)
        : settings(settingsPath), state(statePath, Kind::kState) {}

    PosixRegFileStore settings;
    PosixRegFileStore state;
    std::ostringstream errors;
    RegFileRegistry registry{settings, state, errors};
    Rig rig;
    Platform platform{rig.bus, registry, rig.file, rig.clock, rig.sleep, rig.ui, rig.texts, '/'};
    COptimizerApp app{platform};
};

// A child process as another user: what it returns is the test's verdict.
int AsOtherUser(const std::function<bool()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0))
            ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST(PosixRegFileStore, ThePathsAreTheVariablesOrTheMachinesOwn) {
    EXPECT_EQ(PosixRegFileStore::PathFrom(nullptr), "/etc/vexmoor/quorlink.reg");
    EXPECT_EQ(PosixRegFileStore::PathFrom(""), "/etc/vexmoor/quorlink.reg");
    EXPECT_EQ(PosixRegFileStore::PathFrom("here.reg"), "here.reg");
    EXPECT_EQ(PosixRegFileStore::StatePathFrom(nullptr), "/var/lib/quorlink-optimizer/state.reg");
    EXPECT_EQ(PosixRegFileStore::StatePathFrom(""), "/var/lib/quorlink-optimizer/state.reg");
    EXPECT_EQ(PosixRegFileStore::StatePathFrom("s.reg"), "s.reg");
}

TEST(PosixRegFileStore, MissingFilesAreAMachineWithoutTheKeysAndNoneIsMade) {
    TempDir dir;
    Files f(dir / "absent.reg", dir / "no-folder/state.reg");
    EXPECT_EQ(f.registry.Unreadable(), std::nullopt);
    EXPECT_EQ(f.app.ReadGlobalSettings(), "");
    EXPECT_EQ(f.app.m_dwRevisionMask, 2u);
    EXPECT_EQ(f.app.ReadNotFoundFlag(), 1u);
    f.app.WriteNotFoundFlag(0);
    EXPECT_FALSE(std::filesystem::exists(dir / "absent.reg"));
    EXPECT_FALSE(std::filesystem::exists(dir / "no-folder"));
    EXPECT_EQ(f.errors.str(), "");
}

// Files that are no settings file: the run stops on each, naming it and
// why, before it reads a byte of a device or waits at a pipe.
struct NoSettings {
    const char* what;
    Kind kind;
    std::function<std::string(const TempDir& dir)> place;  // gives the path
    std::string why;
    bool asOtherUser = false;
};

class NotASettingsFile : public ::testing::TestWithParam<NoSettings> {};

TEST_P(NotASettingsFile, StopsTheRunNamingItAndWhy) {
    const NoSettings& row = GetParam();
    if (row.asOtherUser && ::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    TempDir dir;
    WriteFile(dir / "victim", kHeader + kSection);
    const std::string path = row.place(dir);
    std::string why = row.why;
    for (size_t at; (at = why.find("{dir}")) != std::string::npos;) why.replace(at, 5, dir.Path());
    auto check = [&] {
        PosixRegFileStore store(path, row.kind);
        std::string bytes, problem;
        return store.Read(&bytes, &problem) == RegFileStore::ReadResult::kFailed &&
               problem == why && bytes.empty();
    };
    if (row.asOtherUser) {
        EXPECT_EQ(AsOtherUser(check), 0) << why;
    } else {
        PosixRegFileStore store(path, row.kind);
        std::string bytes, problem;
        EXPECT_EQ(store.Read(&bytes, &problem), RegFileStore::ReadResult::kFailed);
        EXPECT_EQ(problem, why);
        Files f(row.kind == Kind::kSettings ? path : dir / "absent.reg",
                row.kind == Kind::kState ? path : dir / "absent/state.reg");
        EXPECT_EQ(f.registry.Unreadable(), path + ": " + why);
    }
}

const std::string kOthersMayWrite =
    "others than its owner may write to it, so anyone of them could plant a link there";

INSTANTIATE_TEST_SUITE_P(
    Table, NotASettingsFile,
    ::testing::Values(
        NoSettings{"AFolder", Kind::kSettings, [](const TempDir& dir) { return dir.Path(); },
                   "a folder, not a file"},
        NoSettings{"ADevice", Kind::kSettings, [](const TempDir&) { return "/dev/zero"; },
                   "not a plain file (a device or a pipe)"},
        NoSettings{"APipe", Kind::kSettings,
                   [](const TempDir& dir) {
                       ::mkfifo((dir / "fifo.reg").c_str(), 0644);
                       return dir / "fifo.reg";
                   },
                   "not a plain file (a device or a pipe)"},
        NoSettings{"OverTheLimit", Kind::kSettings,
                   [](const TempDir& dir) {
                       WriteFile(dir / "big.reg",
                                 kHeader + std::string(PosixRegFileStore::kSizeLimit, ';'));
                       return dir / "big.reg";
                   },
                   "larger than 1 MiB, which no settings file is"},
        NoSettings{"NoRightToReadIt", Kind::kSettings,
                   [](const TempDir& dir) {
                       ::chmod((dir / "victim").c_str(), 0600);
                       ::chmod(dir.Path().c_str(), 0755);
                       return dir / "victim";
                   },
                   "cannot be read: Permission denied", true},
        NoSettings{"AStateThatIsALink", Kind::kState,
                   [](const TempDir& dir) {
                       ::symlink((dir / "victim").c_str(), (dir / "state.reg").c_str());
                       return dir / "state.reg";
                   },
                   "a symbolic link"},
        NoSettings{"AStateInAFolderThatAllMayWrite", Kind::kState,
                   [](const TempDir& dir) {
                       ::mkdir((dir / "open").c_str(), 0777);
                       ::chmod((dir / "open").c_str(), 0777);
                       WriteFile(dir / "open/state.reg", kHeader + kSection);
                       return dir / "open/state.reg";
                   },
                   "its folder {dir}/open: " + kOthersMayWrite},
        NoSettings{"AStateInAFolderOfAnotherUser", Kind::kState,
                   [](const TempDir& dir) {
                       ::mkdir((dir / "theirs").c_str(), 0755);
                       WriteFile(dir / "theirs/state.reg", kHeader + kSection);
                       ::chown((dir / "theirs").c_str(), kOtherUser, kOtherUser);
                       return dir / "theirs/state.reg";
                   },
                   "its folder {dir}/theirs: belongs to another user (uid 65534)"}),
    [](const ::testing::TestParamInfo<NoSettings>& info) { return info.param.what; });

// The limit is the largest file that is read: a file of just that size is
// read whole, one byte more is none; the settings and the state alike.
TEST(PosixRegFileStore, AFileAsLargeAsTheLimitIsReadAndOneByteMoreIsNot) {
    using Result = RegFileStore::ReadResult;
    struct Row {
        size_t size;
        Result result;
        std::string problem;
    };
    const Row rows[] = {
        {PosixRegFileStore::kSizeLimit, Result::kRead, ""},
        {PosixRegFileStore::kSizeLimit + 1, Result::kFailed,
         "larger than 1 MiB, which no settings file is"},
    };
    for (const Kind kind : {Kind::kSettings, Kind::kState}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(kind == Kind::kSettings ? "settings" : "state") + ", " +
                         std::to_string(row.size) + " bytes");
            TempDir dir;
            std::string text = kHeader + kSection + ";";
            text += std::string(row.size - text.size() - 2, ' ') + "\r\n";
            ASSERT_EQ(text.size(), row.size);
            WriteFile(dir / "q.reg", text);
            PosixRegFileStore store(dir / "q.reg", kind);
            std::string bytes, problem;
            EXPECT_EQ(store.Read(&bytes, &problem), row.result);
            EXPECT_EQ(problem, row.problem);
            // Compared whole, told by size: a megabyte would bury the failure.
            const std::string expected = row.result == Result::kRead ? text : "";
            EXPECT_TRUE(bytes == expected) << bytes.size() << " bytes read";
        }
    }
}

TEST(PosixRegFileStore, TheAdministratorsSettingsAreNeverWritten) {
    TempDir dir;
    const std::string path = dir / "q.reg";
    WriteFile(path, kHeader + kSection + "\"doNotFoundWarning\"=dword:00000001\r\n");
    PosixRegFileStore settings(path);
    std::string why;
    EXPECT_FALSE(settings.MayReplace(&why));
    EXPECT_FALSE(settings.Replace("anything", &why));
    EXPECT_EQ(why, "the administrator's settings are never written");
    EXPECT_EQ(ReadFile(path), kHeader + kSection + "\"doNotFoundWarning\"=dword:00000001\r\n");
}

TEST(PosixRegFileStore, TheFlagIsWrittenToTheStateByReplacingItWhole) {
    TempDir dir;
    const std::string settings = kHeader + kSection + "\"doNotFoundWarning\"=dword:00000001\r\n";
    WriteFile(dir / "q.reg", settings);
    const std::string path = dir / "state.reg";
    const std::string before = kHeader + "; keep me\r\n" + kSection +
                               "\"InstallDir\"=\"/opt/quorlink\"\r\n"
                               "\"doNotFoundWarning\"=dword:00000001\r\n";
    WriteFile(path, before);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // A reader that opened the old file keeps reading the old file.
    std::ifstream reader(path, std::ios::binary);
    struct stat old {};
    ::stat(path.c_str(), &old);

    Files f(dir / "q.reg", path);
    f.app.WriteNotFoundFlag(0);

    std::string expected = before;
    expected.replace(expected.find("dword:00000001"), 14, "dword:00000000");
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_EQ(f.app.ReadNotFoundFlag(), 0u);
    EXPECT_EQ(ReadFile(dir / "q.reg"), settings);
    struct stat now {};
    ::stat(path.c_str(), &now);
    EXPECT_NE(now.st_ino, old.st_ino);
    EXPECT_EQ(now.st_mode & 07777, 0640u);
    std::ostringstream oldContent;
    oldContent << reader.rdbuf();
    EXPECT_EQ(oldContent.str(), before);
    // Nothing but the two files is left in their folder.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2u);
    EXPECT_EQ(f.errors.str(), "");
}

TEST(PosixRegFileStore, AFirstStateIsMadeInItsFolderReadableByAll) {
    TempDir dir;
    WriteFile(dir / "q.reg", kHeader + kSection);
    const mode_t old = ::umask(027);  // the unit's
    Files f(dir / "q.reg", dir / "state.reg");
    f.app.WriteNotFoundFlag(0);
    ::umask(old);
    struct stat made {};
    ASSERT_EQ(::stat((dir / "state.reg").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0644u);
    EXPECT_NE(ReadFile(dir / "state.reg").find("\"doNotFoundWarning\"=dword:00000000\n"),
              std::string::npos);
    Files later(dir / "q.reg", dir / "state.reg");
    EXPECT_EQ(later.app.ReadNotFoundFlag(), 0u);
}

struct WriteBack {
    const char* what;
    const char* stored;  // the flag's line in the state's base key, or empty
    bool rewritten;      // after the run sets the flag to 1
};

class FlagWriteBack : public ::testing::TestWithParam<WriteBack> {};

// A run at every boot sets the flag to 1 at the bridge: a state that
// already says so is left as it is, not replaced with the same bytes.
TEST_P(FlagWriteBack, ReplacesTheStateOnlyWhenTheValueChanges) {
    TempDir dir;
    WriteFile(dir / "q.reg", kHeader + kSection + "\"doNotFoundWarning\"=dword:00000000\r\n");
    const std::string path = dir / "state.reg";
    const std::string before = kHeader + kSection + GetParam().stored;
    WriteFile(path, before);
    struct stat old {};
    ASSERT_EQ(::stat(path.c_str(), &old), 0);

    Files f(dir / "q.reg", path);
    f.app.WriteNotFoundFlag(1);

    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino != old.st_ino, GetParam().rewritten);
    EXPECT_EQ(ReadFile(path) != before, GetParam().rewritten);
    EXPECT_EQ(f.app.ReadNotFoundFlag(), 1u);
    EXPECT_EQ(f.errors.str(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, FlagWriteBack,
    ::testing::Values(
        WriteBack{"Same", "\"doNotFoundWarning\"=dword:00000001\r\n", false},
        WriteBack{"SameInShortForm", "\"doNotFoundWarning\"=dword:1\r\n", false},
        WriteBack{"SameNameInOtherCase", "\"DONOTFOUNDWARNING\"=dword:00000001\r\n", false},
        WriteBack{"SameAsHexOfItsType", "\"doNotFoundWarning\"=hex(4):01,00,00,00\r\n", false},
        WriteBack{"OtherValue", "\"doNotFoundWarning\"=dword:00000000\r\n", true},
        WriteBack{"OtherUpperBytes", "\"doNotFoundWarning\"=dword:00010001\r\n", true},
        WriteBack{"SameBytesOtherType", "\"doNotFoundWarning\"=hex:01,00,00,00\r\n", true},
        // The settings' 0 would be in force: the state says 1 from now on.
        WriteBack{"Missing", "", true}),
    [](const ::testing::TestParamInfo<WriteBack>& info) { return info.param.what; });

// Where the state cannot be written, the write is tried, told on errors
// with the file and why, and the question is told beforehand (MayReplace).
TEST(PosixRegFileStore, AStateThatCannotBeWrittenIsToldAndKeepsItsValue) {
    TempDir dir;
    const std::string settings = kHeader + kSection + "\"doNotFoundWarning\"=dword:00000001\r\n";
    WriteFile(dir / "q.reg", settings);
    ::mkdir((dir / "state").c_str(), 0555);
    ::chmod(dir.Path().c_str(), 0755);
    const std::string path = dir / "state/state.reg";
    // Root passes every permission check: an ordinary user asks, in a child.
    const int verdict = AsOtherUser([&] {
        Files f(dir / "q.reg", path);
        std::string why;
        const bool may = f.state.MayReplace(&why);
        f.app.WriteNotFoundFlag(0);
        return !may && why == dir / "state" + ": Permission denied" &&
               f.errors.str() == "settings: " + path +
                                     ": cannot make a new file beside it: Permission denied; "
                                     "doNotFoundWarning is not kept\n" &&
               f.app.ReadNotFoundFlag() == 1;
    });
    EXPECT_EQ(verdict, 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(ReadFile(dir / "q.reg"), settings);
}

// The state keeps its owner, group and whole mode through a rewrite, and a
// mode bit that a change of owner clears (set-user-ID) stays too.
TEST(PosixRegFileStore, ARewriteKeepsTheStatesOwnerGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
    TempDir dir;
    WriteFile(dir / "q.reg", kHeader + kSection);
    const std::string path = dir / "state.reg";
    WriteFile(path, kHeader + kSection + "\"doNotFoundWarning\"=dword:00000001\r\n");
    const uid_t owner = 4321;
    const gid_t group = 8765;
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(path.c_str(), 04640), 0);
    struct stat old {};
    ASSERT_EQ(::stat(path.c_str(), &old), 0);

    Files f(dir / "q.reg", path);
    f.app.WriteNotFoundFlag(0);

    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    ASSERT_NE(now.st_ino, old.st_ino) << "the file was not rewritten";
    EXPECT_EQ(now.st_uid, owner);
    EXPECT_EQ(now.st_gid, group);
    EXPECT_EQ(now.st_mode & 07777, 04640u);
    EXPECT_EQ(f.errors.str(), "");
}

// A group that the writer may not give a file (a run without CAP_CHOWN
// over a file an administrator gave to a group of theirs): the rewrite is
// not made, and says why, rather than quietly taking the group away.
TEST(PosixRegFileStore, ARewriteThatCannotKeepTheGroupIsNotMade) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to set the scene";
    TempDir dir;
    WriteFile(dir / "q.reg", kHeader + kSection);
    ::mkdir((dir / "state").c_str(), 0755);
    const std::string path = dir / "state/state.reg";
    const std::string before = kHeader + kSection + "\"doNotFoundWarning\"=dword:00000001\r\n";
    WriteFile(path, before);
    ASSERT_EQ(::chown((dir / "state").c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(::chown(path.c_str(), kOtherUser, 0), 0);  // a group it is not in
    ::chmod(dir.Path().c_str(), 0755);
    const int verdict = AsOtherUser([&] {
        Files f(dir / "q.reg", path);
        f.app.WriteNotFoundFlag(0);
        return f.errors.str() == "settings: " + path +
                                     ": cannot keep its owner and group (uid 65534, gid 0): "
                                     "Operation not permitted; doNotFoundWarning is not kept\n" &&
               f.app.ReadNotFoundFlag() == 1;
    });
    EXPECT_EQ(verdict, 0);
    EXPECT_EQ(ReadFile(path), before);
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_gid, 0u);
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "state")) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);  // no new file left beside it
}

}  // namespace
