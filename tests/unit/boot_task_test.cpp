// The boot task's definition and the helper that registers it: what XML can
// carry, the escaped paths, the UTF-16 file, the command lines of
// schtasks.exe, and the helper's course over a fake system. The definition
// read back by an XML parser: tests/package/package_task_definition_test.py.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "front/windows/waiting_mark.h"
#include "installer/task/boot_task.h"

namespace {

using namespace boot_task;

std::string Ascii(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The definition's bytes back to text, the byte order mark checked and left out.
std::u16string Decoded(const std::string& bytes) {
    EXPECT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(bytes.size() % 2, 0u);
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      static_cast<unsigned char>(bytes[i + 1]) << 8);
    return text;
}

struct HoldCase {
    const char* name;
    std::u16string text;
    bool holds;            // XML gives it back unchanged
    bool command = holds;  // and it can stand in the quoted command
};

class XmlHolds : public ::testing::TestWithParam<HoldCase> {};

TEST_P(XmlHolds, OnlyWhatXmlGivesBackUnchanged) {
    const HoldCase& c = GetParam();
    EXPECT_EQ(XmlCanHold(c.text), c.holds);
    // The definition follows the same rule, for every path it is given.
    const std::u16string path = u"C:\\" + c.text + u"\\QuorlinkOptimizer.exe";
    EXPECT_EQ(CommandCanHold(path), c.command);
    EXPECT_EQ(TaskDefinition(path).empty(), !c.command);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, XmlHolds,
    ::testing::Values(
        HoldCase{"Plain", u"Program Files (x86)", true},
        HoldCase{"MarkupCharacters", u"A & B <C> 'E'", true},
        // No Windows file name holds a quote; in the quoted
        // command it would end the path early.
        HoldCase{"Quote", u"A \"D\"", true, false}, HoldCase{"QuoteAtTheEnd", u"A\"", true, false},
        HoldCase{"NonAscii", u"Outils \u00E9t\u00E9 \u65E5\u672C \uFFFD", true},
        HoldCase{"SurrogatePair", u"x\U0001F600y", true}, HoldCase{"Tab", u"a\tb", false},
        HoldCase{"LineEnd", u"a\r\nb", false}, HoldCase{"Control", u"a\x01z", false},
        // The last control character is refused too; DEL is no control to XML.
        HoldCase{"UnitSeparator", std::u16string(u"a") + char16_t(0x1F) + u"z", false},
        HoldCase{"Delete", std::u16string(u"a") + char16_t(0x7F) + u"z", true},
        HoldCase{"HighSurrogateAtTheEnd", std::u16string(u"a") + char16_t(0xD83D), false},
        HoldCase{"HighSurrogateBeforeALetter", std::u16string(u"a") + char16_t(0xD83D) + u"b",
                 false},
        HoldCase{"LowSurrogateAlone", std::u16string(u"a") + char16_t(0xDE00), false},
        HoldCase{"TwoHighSurrogates", std::u16string(u"a") + char16_t(0xD83D) + char16_t(0xD83D),
                 false},
        HoldCase{"NonCharacterFFFE", std::u16string(u"a") + char16_t(0xFFFE), false},
        HoldCase{"NonCharacterFFFF", std::u16string(u"a") + char16_t(0xFFFF), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TaskDefinition, QuotesTheCommandAndEscapesEveryMarkupCharacterOfThePaths) {
    EXPECT_EQ(XmlEscaped(u"a&b<c>d\"e'f&amp;"), u"a&amp;b&lt;c&gt;d&quot;e&apos;f&amp;amp;");
    const std::u16string text = Decoded(TaskDefinition(u"C:\\A&B <x> 'y'\\QuorlinkOptimizer.exe"));
    EXPECT_NE(text.find(u"<Command>&quot;C:\\A&amp;B &lt;x&gt; &apos;y&apos;"
                        u"\\QuorlinkOptimizer.exe&quot;</Command>"),
              std::u16string::npos)
        << Ascii(text);
    // The working directory is a folder alone, as Task Scheduler takes it: unquoted.
    EXPECT_NE(text.find(u"<WorkingDirectory>C:\\A&amp;B &lt;x&gt; &apos;y&apos;"
                        u"</WorkingDirectory>"),
              std::u16string::npos)
        << Ascii(text);
}

TEST(TaskDefinition, IsUtf16WithCrLfLinesAndSaysSo) {
    const std::u16string path = u"D:\\\u00C9t\u00E9\\QuorlinkOptimizer.exe";
    const std::string bytes = TaskDefinition(path);
    const std::u16string text = Decoded(bytes);
    EXPECT_EQ(text.rfind(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n", 0), 0u);
    // Non-ASCII as its UTF-16 unit, little end first.
    EXPECT_NE(bytes.find(std::string("\xC9\x00t\x00\xE9\x00", 6)), std::string::npos);
    size_t bareLineFeeds = 0;
    for (size_t i = 0; i < text.size(); ++i)
        bareLineFeeds += text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r');
    EXPECT_EQ(bareLineFeeds, 0u);
    EXPECT_EQ(text.substr(text.size() - 9), u"</Task>\r\n");
}

// The boot run may wait for another run's mark; the task's limit, which
// ends a run as a failure, leaves it that wait and a minute to run.
TEST(TaskDefinition, LeavesTheBootRunItsWaitForTheMarkAndTheRun) {
    const std::string text = Ascii(Decoded(TaskDefinition(u"C:\\Q\\QuorlinkOptimizer.exe")));
    const std::string open = "<ExecutionTimeLimit>PT";
    const size_t at = text.find(open);
    ASSERT_NE(at, std::string::npos);
    size_t end = 0;
    const unsigned long minutes = std::stoul(text.substr(at + open.size()), &end);
    ASSERT_EQ(text.substr(at + open.size() + end, 22), "M</ExecutionTimeLimit>");
    EXPECT_GE(minutes * 60000, kUnattendedMarkWaitMs + 60000ul);
}

// The boot run's wait is the one the administrators are told of (README's
// exit code 3: "waits up to 2 minutes"), and as long as the Linux unit's
// run waits (--wait=, in seconds): a check that monitoring started at boot
// must cost neither system its run.
TEST(TaskDefinition, TheBootRunWaitsAsLongAsTheReadmeAndTheLinuxUnitSay) {
    const auto read = [](const std::string& path) {
        std::ifstream file(std::string(QUORLINK_SOURCE_DIR) + "/" + path);
        EXPECT_TRUE(file.good()) << path;
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    const std::string readme = read("README.md");
    const size_t table = readme.find("<!-- exit codes: windows -->");
    ASSERT_NE(table, std::string::npos);
    const size_t row = readme.find("\n| 3 |", table);
    ASSERT_NE(row, std::string::npos);
    const std::string said = "waits up to ";
    const size_t at = readme.find(said, row);
    ASSERT_LT(at, readme.find('\n', row + 1)) << "README's code 3 says no wait";
    size_t end = 0;
    const unsigned long minutes = std::stoul(readme.substr(at + said.size()), &end);
    EXPECT_EQ(readme.substr(at + said.size() + end, 8), " minutes");
    EXPECT_EQ(kUnattendedMarkWaitMs, minutes * 60000);

    const std::string unit = read("installer/linux/quorlink-optimizer.service");
    const std::string option = "--wait=";
    const size_t wait = unit.find(option, unit.find("\nExecStart="));
    ASSERT_NE(wait, std::string::npos);
    EXPECT_EQ(kUnattendedMarkWaitMs, std::stoul(unit.substr(wait + option.size())) * 1000);
}

TEST(TaskDefinition, NeedsAPath) { EXPECT_TRUE(TaskDefinition(u"").empty()); }

TEST(TaskDefinition, AProgramAtADrivesRootWorksInThatRoot) {
    EXPECT_EQ(WorkingDirectoryOf(u"C:\\QuorlinkOptimizer.exe"), u"C:\\");
    EXPECT_EQ(WorkingDirectoryOf(u"C:\\Q\\QuorlinkOptimizer.exe"), u"C:\\Q");
    EXPECT_EQ(WorkingDirectoryOf(u"\\\\server\\share\\QuorlinkOptimizer.exe"),
              u"\\\\server\\share");
    EXPECT_EQ(WorkingDirectoryOf(u"C:/Q/QuorlinkOptimizer.exe"), u"C:/Q");
}

struct QuoteCase {
    const char* name;
    std::u16string argument, quoted;
};

class Quoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(Quoting, GivesTheArgumentBackAsTheRuntimeReadsIt) {
    EXPECT_EQ(QuotedArgument(GetParam().argument), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Quoting,
    ::testing::Values(QuoteCase{"Bare", u"/Create", u"/Create"},
                      QuoteCase{"BackslashesWithoutBlank", u"C:\\a\\b", u"C:\\a\\b"},
                      QuoteCase{"Blank", u"Vexmoor\\Quorlink Optimizer",
                                u"\"Vexmoor\\Quorlink Optimizer\""},
                      QuoteCase{"Tab", u"a\tb", u"\"a\tb\""}, QuoteCase{"Empty", u"", u"\"\""},
                      // Before the closing quote, backslashes are doubled.
                      QuoteCase{"TrailingBackslash", u"C:\\My Dir\\", u"\"C:\\My Dir\\\\\""},
                      QuoteCase{"Quote", u"a\"b", u"\"a\\\"b\""},
                      QuoteCase{"BackslashBeforeQuote", u"a\\\"b", u"\"a\\\\\\\"b\""},
                      QuoteCase{"BackslashesInside", u"a\\\\b c", u"\"a\\\\b c\""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the helper's course

constexpr const char16_t* kHelper = u"C:\\Program Files\\Vexmoor\\Quorlink\\QuorlinkTask.exe";
constexpr const char16_t* kProgram = u"C:\\Program Files\\Vexmoor\\Quorlink\\QuorlinkOptimizer.exe";
constexpr const char16_t* kSchtasks = u"C:\\Windows\\system32\\schtasks.exe";
constexpr const char16_t* kTemporary = u"C:\\Windows\\Temp\\qlt1.tmp";

class FakeHost : public TaskHostPort {
public:
    std::u16string OwnPath() override { return ownPath; }
    std::u16string SystemFolder() override { return systemFolder; }
    bool FileExists(const std::u16string& path) override {
        events.push_back("exists " + Ascii(path));
        return programThere && path == programPath;
    }
    bool WriteTemporaryFile(const std::string& bytes, std::u16string* path) override {
        events.push_back("temporary");
        if (!canWrite) return false;
        *path = kTemporary;
        files[kTemporary] = bytes;
        return true;
    }
    bool SaveFile(const std::u16string& path, const std::string& bytes) override {
        events.push_back("write " + Ascii(path));
        if (!canWrite) return false;
        files[path] = bytes;
        return true;
    }
    void RemoveFile(const std::u16string& path) override {
        events.push_back("delete " + Ascii(path));
        files.erase(path);
    }
    bool Run(const std::u16string& application, const std::u16string& commandLine,
             int* exitCode) override {
        events.push_back("run " + Ascii(application));
        lines.push_back(commandLine);
        // What schtasks.exe was handed, while it runs.
        if (files.count(kTemporary) != 0) handed = files[kTemporary];
        if (!canStart) return false;
        *exitCode = schedulerCode;
        return true;
    }
    FolderRemoval RemoveTaskFolder(const std::u16string& folder, uint32_t* error) override {
        events.push_back("remove folder " + Ascii(folder));
        *error = folderError;
        return folderRemoval;
    }
    void Say(const std::u16string& line) override { said.push_back(Ascii(line)); }

    std::u16string ownPath = kHelper;
    std::u16string programPath = kProgram;
    FolderRemoval folderRemoval = FolderRemoval::kRemoved;
    uint32_t folderError = 0;
    std::u16string systemFolder = u"C:\\Windows\\system32";
    bool programThere = true, canWrite = true, canStart = true;
    int schedulerCode = 0;

    std::vector<std::string> events;
    std::vector<std::u16string> lines;
    std::map<std::u16string, std::string> files;
    std::string handed;
    std::vector<std::string> said;
};

TEST(TaskHelper, RegistersTheProgramBesideItThroughSchtasksByItsFullPath) {
    FakeHost host;
    EXPECT_EQ(RunTaskHelper(host, {u"register"}), kExitDone);
    EXPECT_EQ(host.events, (std::vector<std::string>{
                               "exists C:\\Program Files\\Vexmoor\\Quorlink\\QuorlinkOptimizer.exe",
                               "temporary", "run C:\\Windows\\system32\\schtasks.exe",
                               "delete C:\\Windows\\Temp\\qlt1.tmp"}));
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_EQ(host.lines[0],
              u"C:\\Windows\\system32\\schtasks.exe /Create /TN \"Vexmoor\\Quorlink Optimizer\" "
              u"/XML C:\\Windows\\Temp\\qlt1.tmp /F");
    EXPECT_EQ(host.handed, TaskDefinition(kProgram));
    EXPECT_TRUE(host.files.empty());
}

// A helper at a drive's root looks for the program at that root, with one
// backslash between the two.
TEST(TaskHelper, AHelperAtADrivesRootFindsTheProgramBesideIt) {
    FakeHost host;
    host.ownPath = u"D:\\QuorlinkTask.exe";
    host.programPath = u"D:\\QuorlinkOptimizer.exe";
    EXPECT_EQ(RunTaskHelper(host, {u"register"}), kExitDone);
    ASSERT_FALSE(host.events.empty());
    EXPECT_EQ(host.events[0], "exists D:\\QuorlinkOptimizer.exe");
    EXPECT_EQ(host.handed, TaskDefinition(u"D:\\QuorlinkOptimizer.exe"));
}

TEST(TaskHelper, UnregistersByNameThenTheTaskFolder) {
    FakeHost host;
    EXPECT_EQ(RunTaskHelper(host, {u"unregister"}), kExitDone);
    EXPECT_EQ(host.events, (std::vector<std::string>{"run C:\\Windows\\system32\\schtasks.exe",
                                                     "remove folder Vexmoor"}));
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_EQ(host.lines[0],
              u"C:\\Windows\\system32\\schtasks.exe /Delete /TN \"Vexmoor\\Quorlink Optimizer\" "
              u"/F");
    // The folder is the task's own, below the root.
    EXPECT_EQ(std::u16string(kTaskName).substr(0, std::u16string(kTaskFolder).size() + 1),
              std::u16string(kTaskFolder) + u"\\");
}

struct FolderCase {
    const char* name;
    int schedulerCode;  // what schtasks.exe /Delete ended with
    FolderRemoval removal;
    int exitCode;
    std::vector<std::string> said;
};

class TaskFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(TaskFolder, GoesOnlyWhenEmptyAndNeverChangesTheTasksOutcome) {
    const FolderCase& c = GetParam();
    FakeHost host;
    host.schedulerCode = c.schedulerCode;
    host.folderRemoval = c.removal;
    host.folderError = 0x80070005;
    EXPECT_EQ(RunTaskHelper(host, {u"unregister"}), c.exitCode);
    // Tried after the task, whatever became of it: a folder left empty by a
    // task deleted by hand goes too.
    EXPECT_EQ(host.events.back(), "remove folder Vexmoor");
    EXPECT_EQ(host.said, c.said);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, TaskFolder,
    ::testing::Values(
        FolderCase{"Removed",
                   0,
                   FolderRemoval::kRemoved,
                   kExitDone,
                   {"QuorlinkTask: removed the task Vexmoor\\Quorlink Optimizer",
                    "QuorlinkTask: removed the empty task folder \\Vexmoor"}},
        FolderCase{"HoldsOtherTasks",
                   0,
                   FolderRemoval::kNotEmpty,
                   kExitDone,
                   {"QuorlinkTask: removed the task Vexmoor\\Quorlink Optimizer",
                    "QuorlinkTask: kept the task folder \\Vexmoor: other tasks are in it"}},
        FolderCase{"AlreadyGone",
                   0,
                   FolderRemoval::kAbsent,
                   kExitDone,
                   {"QuorlinkTask: removed the task Vexmoor\\Quorlink Optimizer"}},
        FolderCase{"CannotBeRemoved",
                   0,
                   FolderRemoval::kFailed,
                   kExitDone,
                   {"QuorlinkTask: removed the task Vexmoor\\Quorlink Optimizer",
                    "QuorlinkTask: could not remove the task folder \\Vexmoor (error 0x80070005)"}},
        FolderCase{"NoTaskButAnEmptyFolder",
                   1,
                   FolderRemoval::kRemoved,
                   kExitSchedulerFailed,
                   {"QuorlinkTask: schtasks.exe could not remove the task Vexmoor\\Quorlink "
                    "Optimizer (exit code 1)",
                    "QuorlinkTask: removed the empty task folder \\Vexmoor"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TaskHelper, QuotesASystemFolderWithBlanks) {
    FakeHost host;
    host.systemFolder = u"D:\\Win Dows\\system32";
    EXPECT_EQ(RunTaskHelper(host, {u"unregister"}), kExitDone);
    EXPECT_EQ(host.lines.at(0),
              u"\"D:\\Win Dows\\system32\\schtasks.exe\" /Delete /TN "
              u"\"Vexmoor\\Quorlink Optimizer\" /F");
}

TEST(TaskHelper, ExportsTheDefinitionItWouldRegister) {
    FakeHost host;
    EXPECT_EQ(RunTaskHelper(host, {u"export", u"C:\\out\\task.xml"}), kExitDone);
    EXPECT_EQ(host.files.at(u"C:\\out\\task.xml"), TaskDefinition(kProgram));
    EXPECT_TRUE(host.lines.empty());
}

struct Failure {
    const char* name;
    std::vector<std::u16string> args;
    void (*arrange)(FakeHost&);
    int exitCode;
    size_t runs;  // how many times schtasks.exe was started
};

class HelperFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(HelperFailure, EndsWithItsCodeAndLeavesNoTemporaryFile) {
    const Failure& c = GetParam();
    FakeHost host;
    c.arrange(host);
    EXPECT_EQ(RunTaskHelper(host, c.args), c.exitCode);
    EXPECT_EQ(host.lines.size(), c.runs);
    EXPECT_EQ(host.files.count(kTemporary), 0u);
    // Every failure is said, in one line or more.
    EXPECT_FALSE(host.said.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, HelperFailure,
    ::testing::Values(
        Failure{"NoProgramBesideIt",
                {u"register"},
                [](FakeHost& h) { h.programThere = false; },
                kExitNoProgram,
                0},
        Failure{"OwnPathUnknown",
                {u"register"},
                [](FakeHost& h) { h.ownPath.clear(); },
                kExitNoProgram,
                0},
        Failure{"PathXmlCannotHold",
                {u"register"},
                [](FakeHost& h) {
                    // The program's path holds a lone surrogate: no file
                    // check can make it fit a definition.
                    h.ownPath = std::u16string(u"C:\\a") + char16_t(0xD800) + u"\\QuorlinkTask.exe";
                    h.programThere = false;
                },
                kExitNoProgram,
                0},
        Failure{"TemporaryFileUnwritable",
                {u"register"},
                [](FakeHost& h) { h.canWrite = false; },
                kExitCannotWrite,
                0},
        Failure{"SystemFolderUnknown",
                {u"register"},
                [](FakeHost& h) { h.systemFolder.clear(); },
                kExitCannotStart,
                0},
        Failure{"SchtasksWillNotStart",
                {u"register"},
                [](FakeHost& h) { h.canStart = false; },
                kExitCannotStart,
                1},
        Failure{"SchtasksRefusesTheTask",
                {u"register"},
                [](FakeHost& h) { h.schedulerCode = 1; },
                kExitSchedulerFailed,
                1},
        Failure{"SchtasksCannotRemove",
                {u"unregister"},
                [](FakeHost& h) { h.schedulerCode = 1; },
                kExitSchedulerFailed,
                1},
        Failure{"UnregisterWillNotStart",
                {u"unregister"},
                [](FakeHost& h) { h.canStart = false; },
                kExitCannotStart,
                1},
        Failure{"ProgramPathWithAQuote",
                {u"register"},
                [](FakeHost& h) {
                    // The file check of a fake can pass; the definition
                    // still refuses what no Windows path holds.
                    h.ownPath = u"C:\\a\"b\\QuorlinkTask.exe";
                    h.programPath = u"C:\\a\"b\\QuorlinkOptimizer.exe";
                },
                kExitNoProgram,
                0},
        Failure{"ExportUnwritable",
                {u"export", u"C:\\out.xml"},
                [](FakeHost& h) { h.canWrite = false; },
                kExitCannotWrite,
                0},
        Failure{"ExportWithoutProgram",
                {u"export", u"C:\\out.xml"},
                [](FakeHost& h) { h.programThere = false; },
                kExitNoProgram,
                0},
        Failure{"NoVerb", {}, [](FakeHost&) {}, kExitUsage, 0},
        Failure{"VerbInCapitals", {u"Register"}, [](FakeHost&) {}, kExitUsage, 0},
        Failure{"ExportWithoutFile", {u"export"}, [](FakeHost&) {}, kExitUsage, 0},
        Failure{"RegisterWithMore", {u"register", u"now"}, [](FakeHost&) {}, kExitUsage, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TaskHelper, ARefusedDefinitionIsNeverHandedOver) {
    // The check of the program comes before anything is written or run.
    FakeHost host;
    host.programThere = false;
    RunTaskHelper(host, {u"register"});
    EXPECT_EQ(host.events,
              std::vector<std::string>{
                  "exists C:\\Program Files\\Vexmoor\\Quorlink\\QuorlinkOptimizer.exe"});
}

}  // namespace
