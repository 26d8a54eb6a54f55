// The bus selection: a machine file, traced as the simulated library does,
// whenever QUORLINKU_MACHINE is set; the real bus only when it is not.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/bus_select_linux.h"
#include "temp_dir.h"

namespace {

const std::string kRunExample = QUORLINK_FIXTURES "/machines/run_example.lspci";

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
        BusSelection selection(kRunExample.c_str(), trace.c_str(), errors, real.Factory());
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

TEST(BusSelection, ABadMachineFileSaysSoOnceAndServesAnEmptyMachine) {
    TempDir dir;
    const std::string machine = dir / "bad.lspci";
    WriteFile(machine, "00:00.0 Host bridge\n00: 86 80 zz\n");
    const std::string trace = dir / "trace";
    RealBusProbe real;
    std::ostringstream errors;
    {
        BusSelection selection(machine.c_str(), trace.c_str(), errors, real.Factory());
        uint32_t word = 0;
        selection.Bus().ConfigIn32(0, 0, 0, 0, &word);
        EXPECT_EQ(word, 0xFFFFFFFFu);
    }
    const std::string line =
        "quorlinku: bad machine file " + machine + ": line 2: bad byte: 00: 86 80 zz";
    EXPECT_EQ(errors.str(), line + "\n");
    EXPECT_EQ(ReadFile(trace), line + "\nin32 00:00.0 000 = ffffffff\n");
    EXPECT_EQ(real.made, 0);
}

TEST(BusSelection, ASetButEmptyMachineNeverFallsBackToTheRealBus) {
    RealBusProbe real;
    std::ostringstream errors;
    BusSelection selection("", nullptr, errors, real.Factory());
    EXPECT_TRUE(selection.Simulated());
    EXPECT_EQ(real.made, 0);
    EXPECT_NE(errors.str().find("quorlinku: bad machine file"), std::string::npos);
}

TEST(BusSelection, WithoutAMachineTheRealBusIsUsedAndNoTraceMade) {
    TempDir dir;
    const std::string trace = dir / "trace";
    RealBusProbe real;
    std::ostringstream errors;
    BusSelection selection(nullptr, trace.c_str(), errors, real.Factory());
    EXPECT_FALSE(selection.Simulated());
    EXPECT_EQ(real.made, 1);
    EXPECT_FALSE(std::filesystem::exists(trace));
}

TEST(BusSelection, ATraceThatCannotBeOpenedIsReportedAndTheMachineStillServed) {
    TempDir dir;
    RealBusProbe real;
    std::ostringstream errors;
    BusSelection selection(kRunExample.c_str(), (dir / "missing/trace").c_str(), errors,
                           real.Factory());
    uint32_t word = 0;
    selection.Bus().ConfigIn32(1, 0, 0, 0, &word);
    EXPECT_EQ(word, 0x12343B7Du);
    EXPECT_EQ(errors.str().rfind("quorlinku: cannot open trace ", 0), 0u) << errors.str();
}

}  // namespace
