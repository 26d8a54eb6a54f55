// The bus selection: a machine file, traced as the simulated library does,
// whenever QUORLINKU_MACHINE is set; the real bus only when it is not. The
// simulated bus itself is tested in tests/unit/simulated_bus_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "platform/bus_select_linux.h"
#include "temp_dir.h"

namespace {

const std::string kRunExample = QUORLINK_FIXTURES "/machines/run_example.lspci";

// The process environment with just these variables set.
SimulatedBus::Environment Environment(std::map<std::string, std::string> variables) {
    return [variables](const char* name) -> std::optional<std::string> {
        const auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    };
}

// Stands for the real bus; a test fails if it is reached when it must not be.
struct RealBusProbe {
    int made = 0;
    BusSelection::RealBus Factory() {
        return [this] {
            ++made;
            return std::unique_ptr<BusAccessPort>();
        };
    }
};

TEST(BusSelection, AMachineFileIsServedAndEveryCallAppendedToTheTrace) {
    TempDir dir;
    const std::string trace = dir / "trace";
    WriteFile(trace, "earlier line\n");
    RealBusProbe real;
    std::ostringstream errors;
    {
        BusSelection selection(
            Environment({{"QUORLINKU_MACHINE", kRunExample}, {"QUORLINKU_TRACE", trace}}), errors,
            real.Factory());
        BusAccessPort& bus = selection.Bus();
        uint32_t word = 0;
        bus.ConfigIn32(0, 14, 0, 0, &word);
        EXPECT_EQ(word, 0x6A523B7Du);
        uint8_t byte = 0;
        bus.ConfigIn8(0, 14, 0, 0x19, &byte);
        bus.ConfigOut32(1, 0, 0, 0x0C, 0x4001);
        bus.ConfigIn32(1, 0, 0, 0x0C, &word);
        bus.MemoryOut32(0xE0001030, 0);
    }
    EXPECT_EQ(ReadFile(trace),
              "earlier line\n"
              "in32 00:0e.0 000 = 6a523b7d\n"
              "in8 00:0e.0 019 = 01\n"
              "out32 01:00.0 00c = 00004001\n"
              "in32 01:00.0 00c = 00004001\n"
              "mem32 e0001030 = 00000000\n");
    EXPECT_EQ(real.made, 0);
    EXPECT_EQ(errors.str(), "");
}

TEST(BusSelection, ASetButEmptyMachineNeverFallsBackToTheRealBus) {
    RealBusProbe real;
    std::ostringstream errors;
    BusSelection selection(Environment({{"QUORLINKU_MACHINE", ""}}), errors, real.Factory());
    EXPECT_TRUE(selection.Simulated());
    EXPECT_EQ(real.made, 0);
    EXPECT_NE(errors.str().find("quorlinku: bad machine file"), std::string::npos);
}

TEST(BusSelection, WithoutAMachineTheRealBusIsUsedAndNoTraceMade) {
    TempDir dir;
    const std::string trace = dir / "trace";
    RealBusProbe real;
    std::ostringstream errors;
    BusSelection selection(Environment({{"QUORLINKU_TRACE", trace}}), errors, real.Factory());
    EXPECT_FALSE(selection.Simulated());
    EXPECT_EQ(real.made, 1);
    EXPECT_FALSE(std::filesystem::exists(trace));
}

TEST(BusSelection, TheProcessEnvironmentTellsAnEmptyVariableFromAnUnsetOne) {
    const char* name = "QUORLINK_TEST_SELECTION_VARIABLE";
    ASSERT_EQ(::setenv(name, "", 1), 0);
    EXPECT_EQ(BusSelection::ProcessEnvironment(name), std::optional<std::string>(""));
    ASSERT_EQ(::setenv(name, "m.lspci", 1), 0);
    EXPECT_EQ(BusSelection::ProcessEnvironment(name), std::optional<std::string>("m.lspci"));
    ASSERT_EQ(::unsetenv(name), 0);
    EXPECT_EQ(BusSelection::ProcessEnvironment(name), std::nullopt);
}

}  // namespace
