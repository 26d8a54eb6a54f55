// The Linux program end to end: the built binary against machine files
// (the run example, the dumps of real machines, a bad file) and against this
// machine's own bus, with its settings, log and trace in a private folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <regex>

#include "../unit/fakes.h"
#include "app/optimizer_app.h"
#include "program_runner.h"
#include "sim/traced_bus.h"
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
    TracedBus bus(machine, [&](const std::string& line) { trace.push_back(line); });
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

    EXPECT_EQ(LogTexts(), (std::vector<std::string>{
                              "Quorlink Utility starting",
                              "Detected Quorlink ASIC rev 2",
                              "Quorlink Interface found at PCI bus 0 device 14",
                              "Secondary Bus Number: 1",
                              "   TESK device 0x12343b7d found at PCI bus 1 device 0",
                              "      Optimized TESK device 0x1234",
                              "      Wrote STOCR for device 0x1234",
                              "Quorlink Utility exiting",
                          }));
    const std::vector<std::string> trace = Lines(ReadFile(TracePath()));
    EXPECT_EQ(trace, CoreTrace(kRunExample));
    EXPECT_EQ(Writes(trace), (std::vector<std::string>{"out32 01:00.0 00c = 00004001",
                                                       "mem32 e0001030 = 00000000"}));
    // The flag is set at the bridge, added to the base key's section.
    EXPECT_EQ(ReadFile(SettingsPath()), before + "\"doNotFoundWarning\"=dword:00000001\r\n");
    EXPECT_EQ(run.errors,
              "Searching for Quorlink Interface...\n"
              "Quorlink Interface found at PCI bus 0 device 14\n"
              "Optimized TESK device 0x1234\n");
    EXPECT_EQ(run.output, "");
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

TEST_F(Program, ABadMachineFileIsAnEmptyMachineAndSaysWhy) {
    const std::string machine = m_dir / "bad.lspci";
    WriteFile(machine, "00:0e.0 PCI bridge\n00: 7d 3b 52 6a\n10: 00 0\n");
    // The user asked not to see the notice again.
    WriteSettings("\"doNotFoundWarning\"=dword:00000000\r\n");
    const ProgramRun run = Run(&machine);

    const std::string why =
        "quorlinku: bad machine file " + machine + ": line 3: bad byte: 10: 00 0";
    const std::vector<std::string> trace = Lines(ReadFile(TracePath()));
    ASSERT_EQ(trace.size(), 8161u);
    EXPECT_EQ(trace[0], why);
    EXPECT_EQ(trace[1], "in32 00:00.0 000 = ffffffff");
    EXPECT_EQ(trace, CoreTrace(machine));
    // Said at start, where the machine is read.
    EXPECT_EQ(run.errors, why + "\nSearching for Quorlink Interface...\n");
    EXPECT_EQ(LogTexts(), kNotFoundLog);
}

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
    const std::string settings = WriteSettings();

    const ProgramRun run = Run(nullptr);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(LogTexts(), kNotFoundLog);
    EXPECT_EQ(run.errors.find("libpci:"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(kNoticeCaption), std::string::npos) << run.errors;
    EXPECT_EQ(ReadFile(SettingsPath()), settings);
    EXPECT_EQ(ConfigHeaders(devices), before);
}

}  // namespace
