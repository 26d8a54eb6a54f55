// The simulated library's own settings and files, shared by the simulated
// quorlinku.dll and the Linux program: its two variables, the trace that
// grows by one line per call, and the one line that a bad machine file is
// worth, in the trace and on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "sim/simulated_bus.h"

namespace {

const std::string kRunExample = QUORLINK_FIXTURES "/machines/run_example.lspci";

// A private folder, removed with its files when the test ends.
class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() /
                 ("quorlink-sim-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directory(m_path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

SimulatedBus::Settings Named(std::optional<std::string> machine, std::optional<std::string> trace) {
    SimulatedBus::Settings settings;
    settings.machine = std::move(machine);
    settings.trace = std::move(trace);
    return settings;
}

TEST(SimulatedBus, ItsSettingsAreItsTwoVariables) {
    const std::map<std::string, std::string> environment = {
        {"QUORLINKU_MACHINE", "m.lspci"}, {"QUORLINKU_TRACE", "t.txt"}, {"QUORLINK_SETTINGS", "x"}};
    const auto lookup = [&](const char* name) -> std::optional<std::string> {
        const auto it = environment.find(name);
        if (it == environment.end()) return std::nullopt;
        return it->second;
    };
    const SimulatedBus::Settings both = SimulatedBus::Settings::From(lookup);
    EXPECT_EQ(both.machine, std::optional<std::string>("m.lspci"));
    EXPECT_EQ(both.trace, std::optional<std::string>("t.txt"));

    const SimulatedBus::Settings none =
        SimulatedBus::Settings::From([](const char*) { return std::optional<std::string>(); });
    EXPECT_FALSE(none.machine);
    EXPECT_FALSE(none.trace);
}

TEST(SimulatedBus, EveryCallIsOneLineAppendedToTheTrace) {
    TempFolder dir;
    const std::string trace = dir / "trace";
    Write(trace, "earlier line\n");
    std::ostringstream errors;
    {
        SimulatedBus simulated(Named(kRunExample, trace), errors);
        BusAccessPort& bus = simulated.Bus();
        uint32_t word = 0;
        bus.ConfigIn32(0, 14, 0, 0, &word);
        EXPECT_EQ(word, 0x6A523B7Du);
        uint8_t byte = 0;
        bus.ConfigIn8(0, 14, 0, 0x19, &byte);
        EXPECT_EQ(byte, 1u);
        bus.ConfigOut32(1, 0, 0, 0x0C, 0x4001);
        // Each line is in the file as soon as its call returns.
        EXPECT_EQ(Read(trace),
                  "earlier line\n"
                  "in32 00:0e.0 000 = 6a523b7d\n"
                  "in8 00:0e.0 019 = 01\n"
                  "out32 01:00.0 00c = 00004001\n");
        bus.ConfigIn32(1, 0, 0, 0x0C, &word);
        EXPECT_EQ(word, 0x4001u);
        bus.MemoryOut32(0xE0001030, 0);
    }
    EXPECT_EQ(Read(trace),
              "earlier line\n"
              "in32 00:0e.0 000 = 6a523b7d\n"
              "in8 00:0e.0 019 = 01\n"
              "out32 01:00.0 00c = 00004001\n"
              "in32 01:00.0 00c = 00004001\n"
              "mem32 e0001030 = 00000000\n");
    EXPECT_EQ(errors.str(), "");
}

TEST(SimulatedBus, ABadMachineFileIsOneLineInTheTraceAndOnErrorsAndAnEmptyMachine) {
    TempFolder dir;
    const std::string bad = dir / "bad.lspci";
    Write(bad, "00:00.0 Host bridge\n00: 86 80 zz\n");
    struct Row {
        std::string machine;
        std::string note;
    } rows[] = {
        {bad, "quorlinku: bad machine file " + bad + ": line 2: bad byte: 00: 86 80 zz"},
        {dir / "nowhere.lspci",
         "quorlinku: bad machine file " + (dir / "nowhere.lspci") + ": cannot be read"},
    };
    for (const Row& row : rows) {
        const std::string trace = dir / "trace";
        std::filesystem::remove(trace);
        std::ostringstream errors;
        {
            SimulatedBus simulated(Named(row.machine, trace), errors);
            uint32_t word = 0;
            simulated.Bus().ConfigIn32(0, 0, 0, 0, &word);
            EXPECT_EQ(word, 0xFFFFFFFFu) << row.machine;
        }
        EXPECT_EQ(errors.str(), row.note + "\n");
        EXPECT_EQ(Read(trace), row.note + "\nin32 00:00.0 000 = ffffffff\n");
    }
}

TEST(SimulatedBus, NoMachineNamedIsAnEmptyMachineWithoutANote) {
    TempFolder dir;
    const std::string trace = dir / "trace";
    std::ostringstream errors;
    {
        SimulatedBus simulated(Named(std::nullopt, trace), errors);
        uint32_t word = 0;
        simulated.Bus().ConfigIn32(0, 0, 0, 0, &word);
        EXPECT_EQ(word, 0xFFFFFFFFu);
    }
    EXPECT_EQ(Read(trace), "in32 00:00.0 000 = ffffffff\n");
    EXPECT_EQ(errors.str(), "");
}

TEST(SimulatedBus, ATraceThatCannotBeOpenedIsReportedAndTheMachineStillServed) {
    TempFolder dir;
    std::ostringstream errors;
    SimulatedBus simulated(Named(kRunExample, dir / "missing/trace"), errors);
    uint32_t word = 0;
    simulated.Bus().ConfigIn32(1, 0, 0, 0, &word);
    EXPECT_EQ(word, 0x12343B7Du);
    EXPECT_EQ(
        errors.str().rfind("quorlinku: cannot open trace " + (dir / "missing/trace") + ": ", 0), 0u)
        << errors.str();
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
