// The Linux program end to end: the built binary against machine files
// (the run example, the dumps of real machines, a bad file) and against this
// machine's own bus, with its settings, log and trace in a private folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>

#include "../unit/fakes.h"
#include "../unit/run_example.h"
#include "app/optimizer_app.h"
#include "platform/bus_trace.h"
#include "program_runner.h"
#include "temp_dir.h"

namespace {

const std::string kProgram = QUORLINK_LINUX_PROGRAM;
const std::string kRunExample = QUORLINK_FIXTURES "/machines/run_example.lspci";
const std::string kRealMachines = QUORLINK_REAL_MACHINES;
const std::string kNoticeCaption = "Quorlink Interface Not Found";

class Program : public ::testing::Test {
protected:
    std::string SettingsPath() const { return m_dir / "quorlink.reg"; }
    std::string LogPath() const { return m_dir / "quorlink.log"; }
    std::string TracePath() const { return m_dir / "trace"; }
    // The program's own state, where the runner points it.
    std::string SettingsStatePath() const { return m_dir / "state.reg"; }

    // The installer's settings: the base key with the log's folder.
    std::string WriteSettings(const std::string& moreValues = "") {
        const std::string text =
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vexmoor\\Quorlink]\r\n"
            "\"InstallDir\"=\"" +
            m_dir.Path() + "\"\r\n" + moreValues;
        WriteFile(SettingsPath(), text);
        return text;
    }

    ProgramRun Run(const std::string* machine) {
        std::map<std::string, std::string> environment{{"QUORLINK_SETTINGS", SettingsPath()}};
        if (machine != nullptr) {
            environment["QUORLINKU_MACHINE"] = *machine;
            environment["QUORLINKU_TRACE"] = TracePath();
        }
        return RunProgram(kProgram, environment, m_dir.Path());
    }

    // The log's texts; every line must carry its stamp and end in CR LF.
    std::vector<std::string> LogTexts() const {
        const std::string bytes = ReadFile(LogPath());
        EXPECT_TRUE(bytes.empty() ||
                    (bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0));
        static const std::regex stamp(
            "\\[\\d{2} (January|February|March|April|May|June|July|August|September|October|"
            "November|December) \\d{4} \\d{2}:\\d{2}:\\d{2}\\] (.*)");
        std::vector<std::string> texts;
        for (const std::string& line : Lines(bytes, "\r\n")) {
            std::smatch match;
            EXPECT_TRUE(std::regex_match(line, match, stamp)) << line;
            texts.push_back(match.size() > 2 ? match[2].str() : line);
        }
        return texts;
    }

    TempDir m_dir;
};

// The bus calls that the core makes over the same machine, in process.
std::vector<std::string> CoreTrace(const std::string& machinePath) {
    MachineSpace machine;
    std::vector<std::string> trace;
    std::string error;
    if (!machine.LoadFile(machinePath, &error))
        trace.push_back("quorlinku: bad machine file " + error);
    MachineBus machineBus(machine);
    TracingBus bus(machineBus,
                   TracingBus::Lines([&](const std::string& line) { trace.push_back(line); }));
    Rig rig;
    rig.Install("/nowhere");
    rig.ui.closeWithOk = false;  // as with no terminal
    Platform platform{bus, rig.registry, rig.file, rig.clock, rig.sleep, rig.ui, rig.texts, '/'};
    COptimizerApp app(platform);
    app.InitInstance();
    return trace;
}

std::vector<std::string> Writes(const std::vector<std::string>& trace) {
    std::vector<std::string> writes;
    for (const std::string& line : trace)
        if (line.rfind("out32 ", 0) == 0 || line.rfind("mem32 ", 0) == 0) writes.push_back(line);
    return writes;
}

const std::vector<std::string> kNotFoundLog = {
    "Quorlink Utility starting", "Quorlink Interface not found", "Quorlink Utility exiting"};

TEST_F(Program, TheRunExampleTunesTheControllerBehindTheBridge) {
    const std::string before = WriteSettings();
    const ProgramRun run = Run(&kRunExample);
    EXPECT_EQ(run.exitCode, 0) << run.errors;

    ASSERT_EQ(RunExampleLog().size(), 8u);
    EXPECT_EQ(LogTexts(), RunExampleLog());
    const std::vector<std::string> trace = Lines(ReadFile(TracePath()));
    EXPECT_EQ(trace, CoreTrace(kRunExample));
    EXPECT_EQ(Writes(trace), (std::vector<std::string>{"out32 01:00.0 00c = 00004001",
                                                       "mem32 e0001030 = 00000000"}));
    // The flag is set at the bridge, in the program's own state: the
    // settings are the administrator's and stay as they are.
    EXPECT_EQ(ReadFile(SettingsPath()), before);
    EXPECT_EQ(ReadFile(SettingsStatePath()),
              "Windows Registry Editor Version 5.00\n\n"
              "; What quorlink-optimizer keeps between its runs (the not-found flag),\n"
              "; read after its settings. The settings themselves are the conffile's.\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vexmoor\\Quorlink]\n"
              "\"doNotFoundWarning\"=dword:00000001\n");
    EXPECT_EQ(run.errors,
              "Searching for Quorlink Interface...\n"
              "Quorlink Interface found at PCI bus 0 device 14\n"
              "Optimized TESK device 0x1234\n"
              "quorlink-optimizer: 1 TESK controller(s) tuned (exit status 0)\n");
    EXPECT_EQ(run.output, "");
}

// In a unit whose standard error is the journal, every line carries its
// priority: the status lines information, a problem an error, the summary
// its outcome's; a JOURNAL_STREAM that names another file is no journal.
TEST_F(Program, OnTheJournalEachLineCarriesItsPriority) {
    WriteSettings();
    const std::string noBridge = m_dir / "empty.lspci";
    WriteFile(noBridge, "00:00.0 Host bridge\n00: 86 80 00 00\n");
    const std::string bad = m_dir / "bad.lspci";
    WriteFile(bad, "00:0e.0 PCI bridge\n00: 7d 3b 52 6a\n10: 00 0\n");
    struct Case {
        const std::string* machine;
        int exitCode;
        std::string errors;
    };
    const Case cases[] = {
        {&kRunExample, 0,
         "<6>Searching for Quorlink Interface...\n"
         "<6>Quorlink Interface found at PCI bus 0 device 14\n"
         "<6>Optimized TESK device 0x1234\n"
         "<6>quorlink-optimizer: 1 TESK controller(s) tuned (exit status 0)\n"},
        // The notice's caption and text are a warning's, as the outcome is.
        {&noBridge, 0,
         "<6>Searching for Quorlink Interface...\n"
         "<4>Quorlink Interface Not Found\n"
         "<4>A Quorlink interface was not detected in your system.  Please verify power and link "
         "status and try again.  If you continue to have problems, please contact Vexmoor at "
         "https://support.vexmoor.example/quorlink.\n"
         "<4>quorlink-optimizer: no Quorlink interface found: nothing tuned (exit status 0)\n"},
        // Refused before the run: its one line says why, as an error.
        {&bad, 1,
         "<3>quorlink-optimizer: bad machine file " + bad + ": line 3: bad byte: 10: 00 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.machine);
        for (const bool journal : {true, false}) {
            ProgramCall call;
            call.environment = {{"QUORLINK_SETTINGS", SettingsPath()},
                                {"QUORLINKU_MACHINE", *c.machine}};
            call.journalStream = journal;
            if (!journal) {
                // Set, but to another file: the settings file's device and inode.
                struct stat other {};
                ASSERT_EQ(::stat(SettingsPath().c_str(), &other), 0);
                call.environment["JOURNAL_STREAM"] =
                    std::to_string(other.st_dev) + ":" + std::to_string(other.st_ino);
            }
            const ProgramRun run = RunProgram(kProgram, call, m_dir.Path());
            EXPECT_EQ(run.exitCode, c.exitCode);
            EXPECT_EQ(run.errors,
                      journal ? c.errors : std::regex_replace(c.errors, std::regex("<[346]>"), ""));
        }
    }
}

TEST_F(Program, RealMachinesHaveNoBridgeAndAreOnlyProbed) {
    ASSERT_TRUE(std::filesystem::is_directory(kRealMachines)) << kRealMachines;
    std::vector<std::string> machines;
    for (const auto& entry : std::filesystem::directory_iterator(kRealMachines))
        if (entry.path().extension() == ".lspci") machines.push_back(entry.path().string());
    ASSERT_FALSE(machines.empty());
    std::sort(machines.begin(), machines.end());

    for (const std::string& machine : machines) {
        SCOPED_TRACE(machine);
        const std::string before = WriteSettings();
        ::unlink(TracePath().c_str());
        const ProgramRun run = Run(&machine);
        EXPECT_EQ(run.exitCode, 0);

        // Every slot of buses 0-254, identifier word only, in order.
        const std::vector<std::string> trace = Lines(ReadFile(TracePath()));
        ASSERT_EQ(trace.size(), 8160u);
        for (size_t i = 0; i < trace.size(); ++i) {
            char prefix[48];
            std::snprintf(prefix, sizeof prefix, "in32 %02zx:%02zx.0 000 = ", i / 32, i % 32);
            ASSERT_EQ(trace[i].rfind(prefix, 0), 0u) << trace[i];
        }
        EXPECT_EQ(trace, CoreTrace(machine));
        EXPECT_EQ(LogTexts(), kNotFoundLog);
        // The notice was shown, nobody could answer: nothing written.
        EXPECT_NE(run.errors.find(kNoticeCaption), std::string::npos) << run.errors;
        EXPECT_EQ(ReadFile(SettingsPath()), before);
    }
}

// Files that are no machine file stop the run before its first access, with
// one line in the program's own name that names the file and why: never an
// empty machine (a folder once read as one), never a read without end (a
// device), never an abort.
struct BadMachine {
    const char* what;
    std::function<std::string(const TempDir& dir)> make;  // gives the path
    std::string why;
    bool asOtherUser = false;
};

class BadMachineFile : public Program, public ::testing::WithParamInterface<BadMachine> {};

TEST_P(BadMachineFile, StopsTheRunBeforeItStarts) {
    const BadMachine& row = GetParam();
    if (row.asOtherUser && ::geteuid() != 0) GTEST_SKIP() << "needs root to drop to nobody";
    const std::string settings = WriteSettings("\"doNotFoundWarning\"=dword:00000000\r\n");
    const std::string machine = row.make(m_dir);
    ProgramCall call{{"--machine", machine, "--settings", SettingsPath(), "--trace", TracePath()},
                     {},
                     std::nullopt};
    // As a shell's ulimit -v would: a read without end would run out.
    call.memoryLimit = 1ull << 30;
    if (row.asOtherUser) {
        ASSERT_EQ(::chown(m_dir.Path().c_str(), kOrdinaryUser, kOrdinaryUser), 0);
        call.user = kOrdinaryUser;
    }
    const ProgramRun run = RunProgram(kProgram, call, m_dir.Path());
    EXPECT_EQ(run.exitCode, 1);
    const std::string line = "quorlink-optimizer: bad machine file " + machine + ": " + row.why;
    // Said once, where a tester looks; nothing else happened.
    EXPECT_EQ(run.errors, line + "\n");
    EXPECT_EQ(ReadFile(TracePath()), line + "\n");
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    EXPECT_FALSE(std::filesystem::exists(SettingsStatePath()));
    EXPECT_EQ(ReadFile(SettingsPath()), settings);
    EXPECT_EQ(run.output, "");
}

std::string Text(size_t size) {
    std::string text;
    while (text.size() < size) text += "# a comment line of a dump\n";
    text.resize(size);
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadMachineFile,
    ::testing::Values(
        BadMachine{"Folder",
                   [](const TempDir& dir) {
                       std::filesystem::create_directory(dir / "adir");
                       return dir / "adir";
                   },
                   "a folder, not a file"},
        BadMachine{"DevZero", [](const TempDir&) { return std::string("/dev/zero"); },
                   "not a plain file (a device or a pipe)"},
        BadMachine{"Pipe",
                   [](const TempDir& dir) {
                       ::mkfifo((dir / "fifo").c_str(), 0644);
                       return dir / "fifo";
                   },
                   "not a plain file (a device or a pipe)"},
        BadMachine{"RandomBytesOfFiftyMegabytes",
                   [](const TempDir& dir) {
                       std::mt19937 random(1);
                       std::string bytes(50u << 20, '\0');
                       for (char& byte : bytes) byte = static_cast<char>(random());
                       WriteFile(dir / "random", bytes);
                       return dir / "random";
                   },
                   "larger than 16 MiB, which no dump is"},
        BadMachine{"TextOneByteOverTheLimit",
                   [](const TempDir& dir) {
                       WriteFile(dir / "big.lspci", Text((16u << 20) + 1));
                       return dir / "big.lspci";
                   },
                   "larger than 16 MiB, which no dump is"},
        // The program itself: binary from its fifth byte on.
        BadMachine{"AProgram", [](const TempDir&) { return kProgram; },
                   "line 1: not text (byte 0x02)"},
        BadMachine{"ANulInTheText",
                   [](const TempDir& dir) {
                       WriteFile(dir / "nul.lspci",
                                 std::string("00:0e.0 PCI bridge\n# ok\n00: 7d 3b\0 52 6a\n", 38));
                       return dir / "nul.lspci";
                   },
                   "line 3: not text (byte 0x00)"},
        BadMachine{"Missing", [](const TempDir& dir) { return dir / "missing.lspci"; },
                   "cannot be read: No such file or directory"},
        BadMachine{"NoRightToReadIt",
                   [](const TempDir& dir) {
                       WriteFile(dir / "root-only.lspci", "# nothing\n");
                       ::chmod((dir / "root-only.lspci").c_str(), 0600);
                       return dir / "root-only.lspci";
                   },
                   "cannot be read: Permission denied", true},
        BadMachine{"AMalformedDataLine",
                   [](const TempDir& dir) {
                       WriteFile(dir / "bad.lspci",
                                 "00:0e.0 PCI bridge\n00: 7d 3b 52 6a\n10: 00 0\n");
                       return dir / "bad.lspci";
                   },
                   "line 3: bad byte: 10: 00 0"}),
    [](const ::testing::TestParamInfo<BadMachine>& info) { return info.param.what; });

// The limit is a limit, not less: a dump of exactly 16 MiB is one.
TEST_F(Program, AMachineFileOfSixteenMegabytesIsRead) {
    WriteSettings();
    const std::string machine = m_dir / "large.lspci";
    WriteFile(machine,
              ReadFile(kRunExample) + "\n" + Text((16u << 20) - ReadFile(kRunExample).size() - 1));
    const ProgramRun run = Run(&machine);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(Writes(Lines(ReadFile(TracePath()))), Writes(CoreTrace(kRunExample)));
}

// Memory that runs out, here in a machine of every device on every bus (a
// small file, 256 MiB once read): one line, exit 1, no abort, no access.
TEST_F(Program, MemoryThatRunsOutEndsTheRunWithOneAndALine) {
    const std::string settings = WriteSettings();
    std::string every;
    char header[32];
    for (int slot = 0; slot < 256 * 32 * 8; ++slot) {
        std::snprintf(header, sizeof header, "%02x:%02x.%x d\n", slot >> 8, (slot >> 3) & 31,
                      slot & 7);
        every += header;
    }
    const std::string machine = m_dir / "every.lspci";
    WriteFile(machine, every);
    // On the journal the line is an error's, its priority written without
    // an allocation too.
    for (const bool dry : {false, true}) {
        for (const bool journal : {false, true}) {
            SCOPED_TRACE(std::string(dry ? "dry run" : "run") + (journal ? ", journal" : ""));
            ProgramCall call{
                {"--machine", machine, "--settings", SettingsPath(), "--trace", TracePath()},
                {},
                std::nullopt};
            if (dry) call.arguments.push_back("--dry-run");
            call.memoryLimit = 64u << 20;
            call.journalStream = journal;
            const ProgramRun run = RunProgram(kProgram, call, m_dir.Path());
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.errors, std::string(journal ? "<3>" : "") +
                                      "quorlink-optimizer: out of memory; the run ends here\n");
            EXPECT_EQ(ReadFile(TracePath()), "");
            EXPECT_FALSE(std::filesystem::exists(LogPath()));
            EXPECT_EQ(ReadFile(SettingsPath()), settings);
        }
    }
}

// Settings files that are no settings file stop the run too, before the
// bus: a run without the administrator's settings could tune what they
// forbid. A dry run stops alike.
struct BadSettings {
    const char* what;
    std::function<std::string(const TempDir& dir)> make;  // gives the path
    std::string why;
};

class BadSettingsFile : public Program, public ::testing::WithParamInterface<BadSettings> {};

TEST_P(BadSettingsFile, StopsTheRunBeforeTheBus) {
    const BadSettings& row = GetParam();
    const std::string settings = row.make(m_dir);
    for (const bool dry : {false, true}) {
        SCOPED_TRACE(dry ? "dry run" : "run");
        ProgramCall call{{"--machine", kRunExample, "--settings", settings, "--trace", TracePath()},
                         {},
                         std::nullopt};
        if (dry) call.arguments.push_back("--dry-run");
        call.memoryLimit = 1ull << 30;
        const ProgramRun run = RunProgram(kProgram, call, m_dir.Path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors,
                  "quorlink-optimizer: " + settings + ": " + row.why + "; nothing was done\n");
        EXPECT_EQ(ReadFile(TracePath()), "");  // not one access
        EXPECT_FALSE(std::filesystem::exists(SettingsStatePath()));
        EXPECT_EQ(run.output, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadSettingsFile,
    ::testing::Values(BadSettings{"Folder", [](const TempDir& dir) { return dir.Path(); },
                                  "a folder, not a file"},
                      BadSettings{"DevZero",
                                  [](const TempDir&) { return std::string("/dev/zero"); },
                                  "not a plain file (a device or a pipe)"},
                      BadSettings{"OverTheLimit",
                                  [](const TempDir& dir) {
                                      WriteFile(dir / "big.reg",
                                                "Windows Registry Editor Version 5.00\r\n" +
                                                    Text(1u << 20));
                                      return dir / "big.reg";
                                  },
                                  "larger than 1 MiB, which no settings file is"}),
    [](const ::testing::TestParamInfo<BadSettings>& info) { return info.param.what; });

TEST_F(Program, ALogHeldByAnotherRunIsLeftAloneAndTheRunGoesOn) {
    WriteSettings();
    WriteFile(LogPath(), "the other run's log\r\n");
    const int other = ::open(LogPath().c_str(), O_RDONLY);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    const ProgramRun run = Run(&kRunExample);
    ::close(other);

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFile(LogPath()), "the other run's log\r\n");
    EXPECT_EQ(Lines(ReadFile(TracePath())), CoreTrace(kRunExample));
}

// Configuration headers of every device, to see that the run wrote none.
std::map<std::string, std::string> ConfigHeaders(const std::string& devices) {
    std::map<std::string, std::string> headers;
    for (const auto& entry : std::filesystem::directory_iterator(devices))
        headers[entry.path().filename()] =
            ReadFile(entry.path().string() + "/config").substr(0, 64);
    return headers;
}

TEST_F(Program, ThisMachinesBusWithoutABridgeIsOnlyRead) {
    const std::string devices = "/sys/bus/pci/devices";
    std::error_code error;
    if (!std::filesystem::is_directory(devices, error) ||
        ::access(devices.c_str(), R_OK | X_OK) != 0)
        GTEST_SKIP() << "no readable " << devices;
    const auto before = ConfigHeaders(devices);
    for (const auto& [slot, header] : before) {
        // Never run a test against real Quorlink hardware: it would be tuned.
        if (header.size() >= 4 && header.compare(0, 4, "\x7d\x3b\x52\x6a") == 0)
            GTEST_SKIP() << "a Quorlink bridge sits at " << slot;
    }
    if (::geteuid() != 0) GTEST_SKIP() << "the real bus needs root";
    const std::string settings = WriteSettings();
    const std::string earlier = "an earlier run's trace\n";
    WriteFile(TracePath(), earlier);

    ProgramCall call{{"--trace", TracePath()}, {{"QUORLINK_SETTINGS", SettingsPath()}}, {}};
    const ProgramRun run = RunProgram(kProgram, call, m_dir.Path());
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(LogTexts(), kNotFoundLog);
    // Appended to: the earlier lines, then the search's identifier reads.
    const std::vector<std::string> trace = Lines(ReadFile(TracePath()));
    ASSERT_EQ(trace.size(), 1u + 8160u);
    EXPECT_EQ(trace[0] + "\n", earlier);
    EXPECT_EQ(trace[1].rfind("in32 00:00.0 000 = ", 0), 0u) << trace[1];
    EXPECT_EQ(trace.back().rfind("in32 fe:1f.0 000 = ", 0), 0u) << trace.back();
    EXPECT_EQ(run.errors.find("libpci:"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(kNoticeCaption), std::string::npos) << run.errors;
    EXPECT_EQ(ReadFile(SettingsPath()), settings);
    EXPECT_EQ(ConfigHeaders(devices), before);
}

// A run started while another holds the machine's mark (the boot run, say)
// ends at once with its own code: no bus access, no log, no settings write.
TEST_F(Program, ASecondRunOnTheRealBusTouchesNothing) {
    const std::string devices = "/sys/bus/pci/devices";
    std::error_code error;
    if (!std::filesystem::is_directory(devices, error)) GTEST_SKIP() << "no " << devices;
    if (::geteuid() != 0) GTEST_SKIP() << "the real bus needs root";
    // The mark where the runner points the program's: this test's own.
    const std::string mark = m_dir / "run.lock";
    const int held = ::open(mark.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    ASSERT_GE(held, 0) << mark << ": " << std::strerror(errno);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const std::string settings = WriteSettings();

    ProgramCall call;
    call.arguments = {"--trace", TracePath()};
    call.environment = {{"QUORLINK_SETTINGS", SettingsPath()}};
    const ProgramRun run = RunProgram(kProgram, call, m_dir.Path());

    EXPECT_EQ(run.exitCode, 3) << run.errors;
    EXPECT_NE(run.errors.find("another run is busy"), std::string::npos) << run.errors;
    EXPECT_EQ(ReadFile(TracePath()), "");
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    EXPECT_EQ(ReadFile(SettingsPath()), settings);

    // A machine file touches no device: it runs whoever holds the mark.
    call.arguments.insert(call.arguments.end(), {"--machine", kRunExample});
    const ProgramRun simulated = RunProgram(kProgram, call, m_dir.Path());
    EXPECT_EQ(simulated.exitCode, 0) << simulated.errors;
    EXPECT_EQ(Writes(Lines(ReadFile(TracePath()))), Writes(CoreTrace(kRunExample)));
    ::close(held);
}

// The config file that the rights are tried on: the first device's.
std::string FirstConfigFile() {
    std::vector<std::string> devices;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/pci/devices", error))
        devices.push_back(entry.path().string());
    std::sort(devices.begin(), devices.end());
    return devices.empty() ? std::string() : devices.front() + "/config";
}

// An ordinary user on the real bus sees 64 bytes of each device, which
// would pass for a machine without the bridge's revision register: the
// program stops before its first access and says what is missing.
TEST_F(Program, AnOrdinaryUserIsStoppedOnTheRealBusButNotWithAMachineFile) {
    if (::geteuid() == 0) {
        // The scratch folder is nobody's own, as a user's folder is: others
        // may not write there, where the log and the state go.
        ASSERT_EQ(::chown(m_dir.Path().c_str(), kOrdinaryUser, kOrdinaryUser), 0);
    }
    const std::optional<uid_t> user =
        ::geteuid() == 0 ? std::optional<uid_t>(kOrdinaryUser) : std::nullopt;
    const std::string settings = WriteSettings();
    ASSERT_EQ(::chmod(SettingsPath().c_str(), 0666), 0);

    ProgramCall call{{"--settings", SettingsPath(), "--trace", TracePath()}, {}, user};
    const ProgramRun refused = RunProgram(kProgram, call, m_dir.Path());
    EXPECT_EQ(refused.exitCode, 1);
    const std::string config = FirstConfigFile();
    EXPECT_EQ(refused.errors,
              "quorlink-optimizer: not run: reading all of each device's configuration space "
              "needs CAP_SYS_ADMIN (others see only its first 64 bytes)" +
                  (config.empty() ? "" : ", and writing it needs write access to " + config) +
                  "; run it as root: sudo quorlink-optimizer\n");
    EXPECT_EQ(refused.output, "");
    EXPECT_FALSE(std::filesystem::exists(TracePath()));
    // The mark is taken only once the rights are there.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "run.lock"));
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    EXPECT_EQ(ReadFile(SettingsPath()), settings);

    call.arguments.insert(call.arguments.end(), {"--machine", kRunExample});
    const ProgramRun ran = RunProgram(kProgram, call, m_dir.Path());
    EXPECT_EQ(ran.exitCode, 0) << ran.errors;
    EXPECT_EQ(LogTexts().size(), 8u);
    EXPECT_EQ(Writes(Lines(ReadFile(TracePath()))), Writes(CoreTrace(kRunExample)));
}

// What each form of the command line does, with every variable pointing at
// a run that would leave a trace, a log and a changed settings file.
struct Form {
    const char* what;
    std::vector<std::string> arguments;
    int exitCode;
    std::string output;  // standard output begins so; "=" in front: is exactly so
    std::string errors;  // likewise
};

class CommandLineForm : public Program, public ::testing::WithParamInterface<Form> {};

bool Matches(const std::string& text, const std::string& expected) {
    if (!expected.empty() && expected[0] == '=') return text == expected.substr(1);
    return text.rfind(expected, 0) == 0;
}

TEST_P(CommandLineForm, TouchesNothing) {
    const Form& form = GetParam();
    const std::string settings = WriteSettings("\"doNotFoundWarning\"=dword:00000000\r\n");
    ProgramCall call{form.arguments,
                     {{"QUORLINK_SETTINGS", SettingsPath()},
                      {"QUORLINKU_MACHINE", kRunExample},
                      {"QUORLINKU_TRACE", TracePath()}},
                     std::nullopt};
    const ProgramRun run = RunProgram(kProgram, call, m_dir.Path());
    EXPECT_EQ(run.exitCode, form.exitCode);
    EXPECT_TRUE(Matches(run.output, form.output)) << run.output;
    EXPECT_TRUE(Matches(run.errors, form.errors)) << run.errors;
    EXPECT_EQ(ReadFile(TracePath()), "");
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    EXPECT_EQ(ReadFile(SettingsPath()), settings);
}

const std::string kUsage = "Usage: quorlink-optimizer [OPTION]...\n";
const std::string kTryHelp = "Try 'quorlink-optimizer --help' for more information.\n";
const std::string kVersionLine = "=quorlink-optimizer " QUORLINK_VERSION_TEXT "\n";

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineForm,
    ::testing::Values(Form{"Help", {"--help"}, 0, kUsage, "="},
                      Form{"HelpShort", {"-h"}, 0, kUsage, "="},
                      Form{"HelpWithARun", {"--dry-run", "-h"}, 0, kUsage, "="},
                      Form{"Version", {"--version"}, 0, kVersionLine, "="},
                      Form{"VersionShort", {"-V"}, 0, kVersionLine, "="},
                      Form{"UnknownOption",
                           {"--frob"},
                           2,
                           "=",
                           "=quorlink-optimizer: unknown option '--frob'\n" + kTryHelp},
                      Form{"UnknownWithHelp",
                           {"--help", "-x"},
                           2,
                           "=",
                           "=quorlink-optimizer: unknown option '-x'\n" + kTryHelp},
                      Form{"StrayArgument",
                           {"now"},
                           2,
                           "=",
                           "=quorlink-optimizer: unexpected argument 'now'\n" + kTryHelp},
                      Form{
                          "OptionWithoutItsFile",
                          {"--machine"},
                          2,
                          "=",
                          "=quorlink-optimizer: option '--machine' needs a file name\n" + kTryHelp},
                      Form{"WaitWithoutSeconds",
                           {"--wait=soon"},
                           2,
                           "=",
                           "=quorlink-optimizer: option '--wait' needs a whole number of seconds, "
                           "at most 3600\n" +
                               kTryHelp}),
    [](const ::testing::TestParamInfo<Form>& info) { return info.param.what; });

// Each option alone, and against its variable: the option wins, and the
// variable still serves without it. Two of everything: settings A and B
// (each with its own log folder), a machine with a bridge and one without,
// traces A and B.
struct Choice {
    const char* what;
    std::vector<std::string> arguments;  // "A", "B", "bridge", "empty" stand for the files
    std::map<std::string, std::string> variables;
    char log;      // the settings whose folder got the log: 'A' or 'B'
    bool bridge;   // the run saw the bridge machine
    char trace;    // 'A', 'B', or 0 for none
    bool noticed;  // the not-found notice was shown (plain lines: no terminal)
};

class OptionChoice : public Program, public ::testing::WithParamInterface<Choice> {};

TEST_P(OptionChoice, TakesEachOptionInPlaceOfItsVariable) {
    const Choice& row = GetParam();
    const std::string empty = m_dir / "empty.lspci";
    WriteFile(empty, "# no device\n");
    std::map<std::string, std::string> files;
    for (const char* name : {"A", "B"}) {
        const std::string folder = m_dir / (std::string("log") + name);
        std::filesystem::create_directory(folder);
        files[std::string("settings") + name] = m_dir / (std::string(name) + ".reg");
        WriteFile(files[std::string("settings") + name],
                  "Windows Registry Editor Version 5.00\r\n\r\n"
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vexmoor\\Quorlink]\r\n"
                  "\"InstallDir\"=\"" +
                      folder + "\"\r\n");
        files[std::string("trace") + name] = m_dir / (std::string("trace") + name);
    }
    files["bridge"] = kRunExample;
    files["empty"] = empty;
    // "{key}" anywhere in a word stands for that file.
    auto resolve = [&files](std::string word) {
        for (const auto& [key, path] : files) {
            const size_t at = word.find("{" + key + "}");
            if (at != std::string::npos) word.replace(at, key.size() + 2, path);
        }
        return word;
    };
    ProgramCall call;
    for (const std::string& word : row.arguments) call.arguments.push_back(resolve(word));
    for (const auto& [name, value] : row.variables) call.environment[name] = resolve(value);

    const ProgramRun run = RunProgram(kProgram, call, m_dir.Path());
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const std::string logA = ReadFile(m_dir / "logA/quorlink.log");
    const std::string logB = ReadFile(m_dir / "logB/quorlink.log");
    EXPECT_EQ(logA.empty(), row.log != 'A');
    EXPECT_EQ(logB.empty(), row.log != 'B');
    const std::string log = row.log == 'A' ? logA : logB;
    EXPECT_EQ(log.find("Quorlink Interface found at PCI bus 0 device 14") != std::string::npos,
              row.bridge)
        << log;
    EXPECT_EQ(ReadFile(files["traceA"]).empty(), row.trace != 'A');
    EXPECT_EQ(ReadFile(files["traceB"]).empty(), row.trace != 'B');
    EXPECT_EQ(run.errors.find(kNoticeCaption) != std::string::npos, row.noticed) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Table, OptionChoice,
    ::testing::Values(
        Choice{"SettingsAlone",
               {"--settings", "{settingsA}"},
               {{"QUORLINKU_MACHINE", "{bridge}"}},
               'A',
               true,
               0,
               false},
        Choice{"SettingsOverItsVariable",
               {"--settings={settingsA}"},
               {{"QUORLINK_SETTINGS", "{settingsB}"}, {"QUORLINKU_MACHINE", "{bridge}"}},
               'A',
               true,
               0,
               false},
        Choice{"SettingsVariableWithoutTheOption",
               {},
               {{"QUORLINK_SETTINGS", "{settingsB}"}, {"QUORLINKU_MACHINE", "{bridge}"}},
               'B',
               true,
               0,
               false},
        Choice{"MachineAlone",
               {"--machine", "{bridge}"},
               {{"QUORLINK_SETTINGS", "{settingsA}"}},
               'A',
               true,
               0,
               false},
        Choice{"MachineOverItsVariable",
               {"--machine", "{bridge}"},
               {{"QUORLINK_SETTINGS", "{settingsA}"}, {"QUORLINKU_MACHINE", "{empty}"}},
               'A',
               true,
               0,
               false},
        Choice{"MachineVariableWithoutTheOption",
               {},
               {{"QUORLINK_SETTINGS", "{settingsA}"}, {"QUORLINKU_MACHINE", "{empty}"}},
               'A',
               false,
               0,
               true},
        Choice{"TraceAlone",
               {"--trace", "{traceA}"},
               {{"QUORLINK_SETTINGS", "{settingsA}"}, {"QUORLINKU_MACHINE", "{bridge}"}},
               'A',
               true,
               'A',
               false},
        Choice{"TraceOverItsVariable",
               {"--trace={traceA}"},
               {{"QUORLINK_SETTINGS", "{settingsA}"},
                {"QUORLINKU_MACHINE", "{bridge}"},
                {"QUORLINKU_TRACE", "{traceB}"}},
               'A',
               true,
               'A',
               false},
        Choice{"TraceVariableWithoutTheOption",
               {},
               {{"QUORLINK_SETTINGS", "{settingsA}"},
                {"QUORLINKU_MACHINE", "{bridge}"},
                {"QUORLINKU_TRACE", "{traceB}"}},
               'A',
               true,
               'B',
               false},
        Choice{"NonInteractiveAlone",
               {"--non-interactive"},
               {{"QUORLINK_SETTINGS", "{settingsA}"}, {"QUORLINKU_MACHINE", "{empty}"}},
               'A',
               false,
               0,
               false}),
    [](const ::testing::TestParamInfo<Choice>& info) { return info.param.what; });

// A dry run of the demo machine: the writes it prints are those of a real
// run of the same machine, and it changes no file.
TEST_F(Program, ADryRunPrintsTheWritesOfARealRunAndChangesNothing) {
    const std::string demo = m_dir / "demo.lspci";
    const std::string machine = ReadFile(QUORLINK_FIXTURES "/machines/demo.lspci");
    WriteFile(demo, machine);
    const std::string settings = WriteSettings("\"doNotFoundWarning\"=dword:00000000\r\n");
    const std::string oldLog = "[01 July 2001 09:05:03] Quorlink Utility starting\r\n";
    WriteFile(LogPath(), oldLog);

    ProgramCall call{
        {"--dry-run", "--machine", demo, "--settings", SettingsPath(), "--trace", TracePath()},
        {},
        std::nullopt};
    const ProgramRun dry = RunProgram(kProgram, call, m_dir.Path());
    EXPECT_EQ(dry.exitCode, 0) << dry.errors;
    EXPECT_EQ(ReadFile(demo), machine);
    EXPECT_EQ(ReadFile(SettingsPath()), settings);
    EXPECT_FALSE(std::filesystem::exists(SettingsStatePath()));
    EXPECT_EQ(ReadFile(LogPath()), oldLog);
    const std::vector<std::string> dryTrace = Lines(ReadFile(TracePath()));
    EXPECT_EQ(Writes(dryTrace), std::vector<std::string>());

    // Standard output: the writes, then the log's lines with plain line ends.
    std::vector<std::string> printedWrites, printedLog;
    for (const std::string& line : Lines(dry.output))
        (line.rfind("[", 0) == 0 ? printedLog : printedWrites).push_back(line);
    EXPECT_EQ(dry.output.find('\r'), std::string::npos);

    call.arguments.erase(call.arguments.begin());
    ::unlink(TracePath().c_str());
    const ProgramRun real = RunProgram(kProgram, call, m_dir.Path());
    EXPECT_EQ(real.exitCode, 0) << real.errors;
    const std::vector<std::string> realTrace = Lines(ReadFile(TracePath()));
    ASSERT_EQ(Writes(realTrace).size(), 4u);
    EXPECT_EQ(printedWrites, Writes(realTrace));
    EXPECT_EQ(Writes(realTrace), Writes(CoreTrace(demo)));
    // The same reads, and the same log but for the file's line ends.
    std::vector<std::string> realReads;
    for (const std::string& line : realTrace)
        if (line.rfind("in", 0) == 0) realReads.push_back(line);
    EXPECT_EQ(dryTrace, realReads);
    std::vector<std::string> realLog = Lines(ReadFile(LogPath()), "\r\n");
    auto texts = [](std::vector<std::string> lines) {
        for (std::string& line : lines) line = line.substr(line.find("] ") + 2);
        return lines;
    };
    EXPECT_EQ(texts(printedLog), texts(realLog));
    EXPECT_EQ(real.output, "");
    // The real run set the flag, in its state.
    EXPECT_EQ(ReadFile(SettingsPath()), settings);
    EXPECT_NE(ReadFile(SettingsStatePath()).find("\"doNotFoundWarning\"=dword:00000001"),
              std::string::npos);
}

// The run's pauses are for the hardware: a dry run makes none, of any kind
// (after the first status text, at the bridge, after a tuning). Any call
// that waits for a time ends the program, as it ends a real run there.
TEST_F(Program, ADryRunMakesNoPause) {
    if (!PausesCanBeForbidden()) GTEST_SKIP() << "no filter of system calls can be set here";
    WriteSettings();
    ProgramCall call{{"--dry-run", "--machine", kRunExample, "--settings", SettingsPath()},
                     {},
                     std::nullopt,
                     true};
    const ProgramRun dry = RunProgram(kProgram, call, m_dir.Path());
    EXPECT_EQ(dry.exitCode, 0) << dry.errors;
    // The whole run, to its last line.
    const std::vector<std::string> printed = Lines(dry.output);
    EXPECT_EQ(Writes(printed), Writes(CoreTrace(kRunExample)));
    ASSERT_FALSE(printed.empty());
    EXPECT_NE(printed.back().find("] Quorlink Utility exiting"), std::string::npos) << dry.output;

    call.arguments.erase(call.arguments.begin());
    const ProgramRun real = RunProgram(kProgram, call, m_dir.Path());
    EXPECT_EQ(real.exitCode, kKilledForAPause) << real.errors;
}

// The drawings of the terminal line: what follows each carriage return, up
// to the clearing of the line's rest.
std::vector<std::string> Drawings(const std::string& shown) {
    std::vector<std::string> drawings;
    static const std::regex drawing("\r([^\r\n]*)\x1b\\[K");
    for (auto it = std::sregex_iterator(shown.begin(), shown.end(), drawing);
         it != std::sregex_iterator(); ++it)
        drawings.push_back((*it)[1].str());
    return drawings;
}

// The line is drawn on standard error, as wide as its terminal (less the
// last column), wherever standard output goes: a file, or a terminal of
// another width.
struct Terminals {
    const char* what;
    int outputColumns;  // 0: a file
};

class TerminalLine : public Program, public ::testing::WithParamInterface<Terminals> {};

TEST_P(TerminalLine, IsAsWideAsStandardErrorsTerminal) {
    WriteSettings();
    ProgramCall call{{"--machine", kRunExample, "--settings", SettingsPath()}, {}, std::nullopt};
    call.errorColumns = 60;
    call.outputColumns = GetParam().outputColumns;
    const ProgramRun run = RunProgram(kProgram, call, m_dir.Path());
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "");

    const std::vector<std::string> drawings = Drawings(run.errors);
    std::vector<std::string> statuses;
    for (const std::string& drawing : drawings) {
        EXPECT_EQ(drawing.size(), 59u) << '"' << drawing << '"';
        std::string status = drawing.substr(0, drawing.find(" ["));
        status.erase(status.find_last_not_of(' ') + 1);
        if (!status.empty() && (statuses.empty() || statuses.back() != status))
            statuses.push_back(status);
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"Searching for Quorlink Interface...",
                                                  "Quorlink Interface found at PCI bus 0 device 14",
                                                  "Optimized TESK device 0x1234"}))
        << run.errors;
    EXPECT_EQ(run.errors.back(), '\n');  // the prompt starts on a line of its own
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalLine,
                         ::testing::Values(Terminals{"OutputToAFile", 0},
                                           Terminals{"OutputOnAWiderTerminal", 100},
                                           Terminals{"OutputOnANarrowerTerminal", 40}),
                         [](const ::testing::TestParamInfo<Terminals>& info) {
                             return info.param.what;
                         });

// A dry run asks nothing, even on a terminal, and its status texts stay
// plain lines on standard error, so that none runs into the writes and the
// log on standard output.
TEST_F(Program, ADryRunOnATerminalAsksNothingAndDrawsNoLine) {
    const std::string settings = WriteSettings("\"doNotFoundWarning\"=dword:00000001\r\n");
    const std::string empty = m_dir / "empty.lspci";
    WriteFile(empty, "# no device\n");
    ProgramCall call{
        {"--dry-run", "--machine", empty, "--settings", SettingsPath()}, {}, std::nullopt};
    call.errorColumns = 60;
    call.outputColumns = 60;
    const ProgramRun run = RunProgram(kProgram, call, m_dir.Path());
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors.find('\r'), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("[y/N]"), std::string::npos) << run.errors;
    EXPECT_EQ(Lines(run.errors).front(), "Searching for Quorlink Interface...") << run.errors;
    EXPECT_NE(run.errors.find(kNoticeCaption), std::string::npos) << run.errors;
    EXPECT_EQ(Lines(run.output).size(), kNotFoundLog.size()) << run.output;
    EXPECT_EQ(ReadFile(SettingsPath()), settings);
}

// A run at every boot sees the bridge and sets the flag to what it is: the
// settings file is left alone, not replaced with the same bytes.
TEST_F(Program, ARunThatChangesNoSettingLeavesTheFileAlone) {
    WriteSettings("\"doNotFoundWarning\"=dword:00000001\r\n");
    struct stat before {};
    ASSERT_EQ(::stat(SettingsPath().c_str(), &before), 0);
    const ProgramRun run = Run(&kRunExample);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(LogTexts().size(), 8u);
    struct stat after {};
    ASSERT_EQ(::stat(SettingsPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// Without sysfs's PCI tree libpci has no way to the bus: the program says
// so and ends with 1 before the run, where it used to report an empty bus.
TEST_F(Program, NoWayToTheBusEndsWithOne) {
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs root and unshare to hide /sys/bus in a namespace of its own";
    const std::string settings = WriteSettings();
    ProgramCall call{{"-m", "--propagation", "private", "sh", "-c",
                      "mount -t tmpfs none /sys/bus && exec \"$0\" \"$@\"", kProgram, "--settings",
                      SettingsPath(), "--trace", TracePath()},
                     {},
                     std::nullopt};
    const ProgramRun run = RunProgram("/usr/bin/unshare", call, m_dir.Path());
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    EXPECT_EQ(run.errors.rfind("libpci: ", 0), 0u) << run.errors;
    EXPECT_EQ(Lines(run.errors).size(), 1u) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    EXPECT_FALSE(std::filesystem::exists(TracePath()));
    EXPECT_EQ(ReadFile(SettingsPath()), settings);
}

// No InstallDir: the log would go to /var/log/quorlink, and where that
// folder is missing logging is off, with one line that says where it looked.
// Run as nobody where the test is root, so that a log gone astray (to the
// root folder, say) is refused and told, never written on this machine.
TEST_F(Program, WithoutAFolderInTheSettingsTheLogGoesToVarLog) {
    if (std::filesystem::exists("/var/log/quorlink"))
        GTEST_SKIP() << "/var/log/quorlink exists here: the run would write its log there";
    ASSERT_FALSE(std::filesystem::exists("/quorlink.log"));
    WriteFile(SettingsPath(),
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vexmoor\\Quorlink]\r\n"
              "\"doNotFoundWarning\"=dword:00000001\r\n");
    std::optional<uid_t> user;
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(m_dir.Path().c_str(), kOrdinaryUser, kOrdinaryUser), 0);
        user = kOrdinaryUser;
    }
    const ProgramCall call{{},
                           {{"QUORLINK_SETTINGS", SettingsPath()},
                            {"QUORLINKU_MACHINE", kRunExample},
                            {"QUORLINKU_TRACE", TracePath()}},
                           user};
    const ProgramRun run = RunProgram(kProgram, call, m_dir.Path());
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<std::string> errors = Lines(run.errors);
    EXPECT_EQ(std::count(errors.begin(), errors.end(),
                         "log: /var/log/quorlink/quorlink.log: No such file or directory; the run "
                         "goes on without a log"),
              1)
        << run.errors;
    EXPECT_FALSE(std::filesystem::exists("/quorlink.log"));
    // The run itself went on.
    EXPECT_EQ(Writes(Lines(ReadFile(TracePath()))), Writes(CoreTrace(kRunExample)));
}

// A line of the program's own keys that Windows' import would skip: the run
// would go on as if that setting were not there. It stops before the bus
// instead, with one line naming the file, the line and why, and exit 1; a
// dry run too, for it would print a run that is not the one Windows makes.
struct UnreadableLine {
    const char* what;
    std::string lines;  // after the base key's InstallDir line
    int line;           // the file's
    const char* why;
};

class UnreadableSetting : public Program, public ::testing::WithParamInterface<UnreadableLine> {};

TEST_P(UnreadableSetting, StopsTheRunBeforeTheBus) {
    const UnreadableLine& c = GetParam();
    const std::string settings = WriteSettings(c.lines);
    for (const bool dry : {false, true}) {
        SCOPED_TRACE(dry ? "dry run" : "run");
        ProgramCall call{
            {"--machine", kRunExample, "--settings", SettingsPath(), "--trace", TracePath()},
            {},
            std::nullopt};
        if (dry) call.arguments.insert(call.arguments.begin(), "--dry-run");
        const ProgramRun run = RunProgram(kProgram, call, m_dir.Path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, "quorlink-optimizer: " + SettingsPath() + ": line " +
                                  std::to_string(c.line) + ": " + c.why + "; nothing was done\n");
        EXPECT_EQ(ReadFile(TracePath()), "");  // not one access
        EXPECT_FALSE(std::filesystem::exists(LogPath()));
        EXPECT_EQ(ReadFile(SettingsPath()), settings);
        EXPECT_EQ(run.output, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, UnreadableSetting,
    ::testing::Values(
        UnreadableLine{"DeviceSwitch",
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vexmoor\\Quorlink\\12343B7D]\r\n"
                       "\"doCompatibilityCheck\"=dword:1 #incompatible\r\n",
                       6,
                       "value \"doCompatibilityCheck\": after a dword only blanks and a ';' "
                       "comment may follow"},
        UnreadableLine{"BaseKeyValue", "\"revisionMask\"=dword:000000002\r\n", 5,
                       "value \"revisionMask\": dword: needs 1 to 8 hex digits"},
        UnreadableLine{"ContinuationThatNeverGetsItsData",
                       "\"revisionOffset\"=hex:60,\\\r\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vexmoor\\Quorlink\\12343B7D]\r\n"
                       "\"isTesk\"=dword:0\r\n",
                       6,
                       "value \"revisionOffset\" continued from line 5: hex bytes must be hex "
                       "digits separated by commas (the list took this key line as its bytes)"}),
    [](const ::testing::TestParamInfo<UnreadableLine>& info) { return info.param.what; });

// A header that Windows refuses: no line of the file counts.
TEST_F(Program, AHeaderWindowsRefusesStopsTheRunToo) {
    std::string text = WriteSettings();
    text.replace(0, text.find("\r\n"), "regedit4");
    WriteFile(SettingsPath(), text);
    const ProgramRun run = Run(&kRunExample);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors.rfind("quorlink-optimizer: " + SettingsPath() +
                                   ": line 1: not a "
                                   "registry file",
                               0),
              0u)
        << run.errors;
    EXPECT_EQ(ReadFile(TracePath()), "");
}

// Lines as administrators write them, which Windows' import reads, reach
// the run: a device marked incompatible stops it at the warning before any
// tuning, and a controller named so with a comment is tuned.
struct SpelledSetting {
    const char* what;
    std::string deviceLines;  // of the controller's key, 12343B7D
    std::vector<std::string> writes;
};

class SpelledSettings : public Program, public ::testing::WithParamInterface<SpelledSetting> {};

TEST_P(SpelledSettings, ReachTheRun) {
    WriteSettings("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vexmoor\\Quorlink\\12343B7D]\r\n" +
                  GetParam().deviceLines);
    const ProgramRun run = Run(&kRunExample);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(Writes(Lines(ReadFile(TracePath()))), GetParam().writes) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SpelledSettings,
    ::testing::Values(SpelledSetting{"IncompatibleInTabsAndBlanks",
                                     "\t\"doCompatibilityCheck\"\t= \"a-\"\r\n",
                                     {}},
                      SpelledSetting{"ControllerWithAComment",
                                     "\"isTesk\"=dword:1 ; controller A\r\n"
                                     "\"doSTOCR\"=dword:0\t;no STOCR here\r\n",
                                     {"out32 01:00.0 00c = 00004001"}},
                      SpelledSetting{"NoCacheLineOverAContinuedList",
                                     "\"doCacheLine\"=hex:00,\\\r\n\r\n  00,00,00 ; off\r\n",
                                     {"mem32 e0001030 = 00000000"}}),
    [](const ::testing::TestParamInfo<SpelledSetting>& info) { return info.param.what; });

// The simulated machine between processes (QUORLINKU_STATE): what one run
// wrote, the next process sees.
class KeptState : public Program {
protected:
    std::string StatePath() const { return m_dir / "state"; }

    ProgramRun RunKept(std::vector<std::string> more = {}) {
        more.insert(more.end(), {"--machine", kRunExample, "--settings", SettingsPath(), "--trace",
                                 TracePath()});
        return RunProgram(kProgram, ProgramCall{more, {{"QUORLINKU_STATE", StatePath()}}, {}},
                          m_dir.Path());
    }
};

bool Holds(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A dry run after a run finds the cache line size at 1 and writes nothing,
// so nothing is kept either. It still prints both writes a run would make:
// the cache line word (the value it already holds: a run writes it back
// whatever it read) and STOCR, which the bus port cannot read.
TEST_F(KeptState, ADryRunAfterARunSeesTheMachineAsTheRunLeftIt) {
    WriteSettings();
    const ProgramRun run = RunKept();
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<std::string> runTrace = Lines(ReadFile(TracePath()));
    EXPECT_TRUE(Holds(runTrace, "in32 01:00.0 00c = 00004008"));
    const std::vector<std::string> tuned = {"out32 01:00.0 00c = 00004001",
                                            "mem32 e0001030 = 00000000"};
    EXPECT_EQ(Writes(runTrace), tuned);
    EXPECT_EQ(ReadFile(StatePath()), tuned[0] + "\n" + tuned[1] + "\n");

    ::unlink(TracePath().c_str());
    const ProgramRun dry = RunKept({"--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.errors;
    const std::vector<std::string> dryTrace = Lines(ReadFile(TracePath()));
    EXPECT_TRUE(Holds(dryTrace, "in32 01:00.0 00c = 00004001"));
    EXPECT_FALSE(Holds(dryTrace, "in32 01:00.0 00c = 00004008"));
    EXPECT_EQ(Writes(dryTrace), std::vector<std::string>());
    EXPECT_EQ(ReadFile(StatePath()), tuned[0] + "\n" + tuned[1] + "\n");
    std::vector<std::string> printedWrites;
    for (const std::string& line : Lines(dry.output))
        if (line.rfind("[", 0) != 0) printedWrites.push_back(line);
    EXPECT_EQ(printedWrites, tuned);
    EXPECT_EQ(dry.errors.find("quorlink-optimizer:"), std::string::npos) << dry.errors;
}

// A state that does not parse is one line, first on standard error and in
// the trace; the run goes on over the machine as its file says, and the
// state is left as it was.
TEST_F(KeptState, AStateThatDoesNotParseIsOneLineAndTheRunTunesTheMachineAsItsFileSays) {
    WriteSettings();
    const std::string broken = "out32 01:00.0 00c = 00004001\nout32 01:00.0 00c = 0000";
    WriteFile(StatePath(), broken);
    const ProgramRun run = RunKept();
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const std::string note = "quorlink-optimizer: bad state file " + StatePath() +
                             ": line 2: no line end (a write cut short): out32 01:00.0 00c = 0000";
    const std::vector<std::string> errors = Lines(run.errors);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), note);
    // Said once; the run goes on to its summary, a tuned machine's.
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& line) {
                                return line.rfind("quorlink-optimizer: bad state file", 0) == 0;
                            }),
              1)
        << run.errors;
    EXPECT_EQ(errors.back(), "quorlink-optimizer: 1 TESK controller(s) tuned (exit status 0)");
    const std::vector<std::string> trace = Lines(ReadFile(TracePath()));
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front(), note);
    EXPECT_EQ(std::vector<std::string>(trace.begin() + 1, trace.end()), CoreTrace(kRunExample));
    EXPECT_EQ(ReadFile(StatePath()), broken);
}

}  // namespace
