// The machine-file reader and the traced bus over it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bus_trace.h"
#include "platform/machine_file.h"

namespace {

TEST(MachineFile, ReadsHeadersAndDataLinesAsLspciPrintsThem) {
    MachineSpace m;
    std::string error;
    ASSERT_TRUE(
        m.Parse("00:1f.3 Audio device: Example\n"
                "\tSubsystem: decoded text is ignored\n"
                "00: 86 80 c8 a0 06 04 10 00\n"
                "100: 01 02\n"
                "\n"
                "0000:02:00.0 Ethernet\r\n"
                "00: 7d 3b 34 12\r\n"
                "0001:03:00.0 Other domain\n"
                "00: 11 11 11 11\n",
                &error))
        << error;
    EXPECT_EQ(m.DeviceCount(), 2u);
    EXPECT_EQ(m.Read32(0, 0x1f, 3, 0), 0xA0C88086u);
    EXPECT_EQ(m.Read8(0, 0x1f, 3, 4), 0x06u);
    EXPECT_EQ(m.Read32(0, 0x1f, 3, 0x100), 0xFFFF0201u);
    EXPECT_EQ(m.Read32(0, 0x1f, 3, 8), 0xFFFFFFFFu);  // no data line gave it
    EXPECT_EQ(m.Read32(2, 0, 0, 0), 0x12343B7Du);
    EXPECT_EQ(m.Read32(3, 0, 0, 0), 0xFFFFFFFFu);  // domain 0001 is not served
    EXPECT_EQ(m.Read32(0, 0, 0, 0), 0xFFFFFFFFu);  // slot not listed
}

TEST(MachineFile, ReadsPastTheSpaceOrTheBusesGiveAllOnes) {
    MachineSpace m;
    MachineSpace::Space& s = m.AddDevice(1, 2, 0);
    s[0xFFE] = 0x12;
    s[0xFFF] = 0x34;
    EXPECT_EQ(m.Read32(1, 2, 0, 0xFFE), 0xFFFF3412u);
    EXPECT_EQ(m.Read32(1, 2, 0, 0xFFFFFFF0), 0xFFFFFFFFu);
    EXPECT_EQ(m.Read32(256, 2, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(m.Read32(1, 32, 0, 0), 0xFFFFFFFFu);
}

TEST(MachineFile, WritesChangeAListedDeviceOnly) {
    MachineSpace m;
    m.AddDevice(1, 0, 0);
    m.Write32(1, 0, 0, 0x0C, 0x00004001);
    m.Write32(1, 1, 0, 0x0C, 0x00004001);  // empty slot: no device appears
    EXPECT_EQ(m.Read32(1, 0, 0, 0x0C), 0x00004001u);
    EXPECT_FALSE(m.HasDevice(1, 1, 0));
}

TEST(MachineFile, ARepeatedAddressReplacesTheEarlierDevice) {
    MachineSpace m;
    std::string error;
    ASSERT_TRUE(m.Parse("00:01.0 a\n00: 11 22\n10: 33\n\n00:01.0 b\n00: 44\n", &error));
    EXPECT_EQ(m.Read32(0, 1, 0, 0), 0xFFFFFF44u);
    EXPECT_EQ(m.Read8(0, 1, 0, 0x10), 0xFFu);
}

struct BadCase {
    const char* name;
    const char* text;
    int line;
};

class MalformedFile : public ::testing::TestWithParam<BadCase> {};

TEST_P(MalformedFile, NamesTheLineAndLeavesTheMachineEmpty) {
    MachineSpace m;
    std::string error;
    EXPECT_FALSE(m.Parse(GetParam().text, &error));
    EXPECT_EQ(m.DeviceCount(), 0u);
    EXPECT_EQ(error.rfind("line " + std::to_string(GetParam().line) + ":", 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(Lines, MalformedFile,
                         ::testing::Values(BadCase{"BadByte", "00:00.0 x\n00: 86 8g\n", 2},
                                           BadCase{"ThreeDigitByte", "00:00.0 x\n00: 868 00\n", 2},
                                           BadCase{"TwoBlanks", "00:00.0 x\n00: 86  80\n", 2},
                                           BadCase{"PastTheSpace", "00:00.0 x\nfff: 01 02\n", 2},
                                           BadCase{"OutsideADevice", "00: 86 80\n", 1},
                                           // A blank line ends the device above it.
                                           BadCase{"AfterABlankLine",
                                                   "00:00.0 x\n00: 86 80\n\n10: 01 02\n", 4},
                                           BadCase{"DeviceOutOfRange", "00:20.0 x\n", 1},
                                           BadCase{"FunctionOutOfRange", "00:1f.8 x\n", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MachineFile, AMissingFileIsNamed) {
    MachineSpace m;
    std::string error;
    EXPECT_FALSE(m.LoadFile("no/such/machine.lspci", &error));
    EXPECT_NE(error.find("no/such/machine.lspci"), std::string::npos);
}

TEST(MachineFile, EveryRealDumpLoadsWithItsDomainZeroDevices) {
    // Device counts of domain 0000 as the dumps' sources describe them.
    const std::vector<std::pair<const char*, size_t>> dumps = {
        {"arm-n1sdp-2domains-plx-switch.lspci", 15},
        {"desktop-amd-ryzen-3level.lspci", 41},
        {"laptop-compal-ich7-cardbus-behind-bridge.lspci", 22},
        {"laptop-compaq-armada-m700-2cardbus.lspci", 12},
        {"server-supermicro-x7sbl-ich9r.lspci", 20},
        {"sparc-sun-server-4domains.lspci", 2},
    };
    for (const auto& [name, devices] : dumps) {
        MachineSpace m;
        std::string error;
        const std::string path = std::string(QUORLINK_REAL_MACHINES) + "/" + name;
        EXPECT_TRUE(m.LoadFile(path, &error)) << error;
        EXPECT_EQ(m.DeviceCount(), devices) << name;
    }
}

TEST(TracingBus, TracesEveryCallOfAMachineInTheFixedFormat) {
    MachineSpace m;
    std::string error;
    ASSERT_TRUE(m.LoadFile(std::string(QUORLINK_FIXTURES) + "/machines/run_example.lspci", &error))
        << error;
    std::vector<std::string> trace;
    MachineBus machine(m);
    TracingBus bus(machine,
                   TracingBus::Lines([&](const std::string& line) { trace.push_back(line); }));

    uint32_t word = 0;
    uint8_t byte = 0;
    bus.ConfigIn32(0, 14, 0, 0x00, &word);
    EXPECT_EQ(word, 0x6A523B7Du);
    bus.ConfigIn8(0, 14, 0, 0x19, &byte);
    EXPECT_EQ(byte, 1u);
    bus.ConfigOut32(1, 0, 0, 0x0C, 0x00004001);
    bus.ConfigIn32(1, 0, 0, 0x0C, &word);
    EXPECT_EQ(word, 0x00004001u);
    bus.ConfigIn32(1, 0, 0, 0x1000, &word);
    bus.MemoryOut32(0xE0001030, 0);
    // A read with nowhere to put its answer is told as all ones.
    bus.ConfigIn32(0, 14, 0, 0x00, nullptr);
    bus.ConfigIn8(0, 14, 0, 0x19, nullptr);

    EXPECT_EQ(trace, (std::vector<std::string>{
                         "in32 00:0e.0 000 = 6a523b7d",
                         "in8 00:0e.0 019 = 01",
                         "out32 01:00.0 00c = 00004001",
                         "in32 01:00.0 00c = 00004001",
                         "in32 01:00.0 1000 = ffffffff",
                         "mem32 e0001030 = 00000000",
                         "in32 00:0e.0 000 = ffffffff",
                         "in8 00:0e.0 019 = ff",
                     }));
}

// The state file reads writes back in the trace's own lines: exactly the
// writer's spelling, so that one format serves both files.
TEST(TraceLine, IsReadBackOnlyFromTheSpellingItWrites) {
    struct Accepted {
        std::string line;
        BusCall call;
    } accepted[] = {
        {"out32 01:00.0 00c = 00004001", {TraceVerb::kOut32, 1, 0, 0, 0x0C, 0, 0x4001}},
        {"out32 ff:1f.7 ffc = ffffffff", {TraceVerb::kOut32, 0xFF, 0x1F, 7, 0xFFC, 0, 0xFFFFFFFF}},
        // Wider fields where the writer widens them.
        {"out32 100:02.0 1000 = 00000000", {TraceVerb::kOut32, 0x100, 2, 0, 0x1000, 0, 0}},
        {"mem32 e0001030 = 00000000", {TraceVerb::kMem32, 0, 0, 0, 0, 0xE0001030, 0}},
        {"mem32 00000030 = 8000000f", {TraceVerb::kMem32, 0, 0, 0, 0, 0x30, 0x8000000F}},
        {"in32 01:00.0 00c = 00004001", {TraceVerb::kIn32, 1, 0, 0, 0x0C, 0, 0x4001}},
        {"in8 00:0e.0 019 = 01", {TraceVerb::kIn8, 0, 0x0E, 0, 0x19, 0, 1}},
    };
    for (const Accepted& row : accepted) {
        BusCall read;
        ASSERT_TRUE(ReadTraceLine(row.line, &read)) << row.line;
        EXPECT_EQ(read.verb, row.call.verb) << row.line;
        EXPECT_EQ(read.bus, row.call.bus) << row.line;
        EXPECT_EQ(read.device, row.call.device) << row.line;
        EXPECT_EQ(read.function, row.call.function) << row.line;
        EXPECT_EQ(read.offset, row.call.offset) << row.line;
        EXPECT_EQ(read.address, row.call.address) << row.line;
        EXPECT_EQ(read.value, row.call.value) << row.line;
        EXPECT_EQ(TraceLine(read), row.line);
    }

    const std::string refused[] = {
        "",
        "in8 00:0e.0 019 = 0001",          // a byte read as a word
        "in32 00:0e.0 019 = 01",           // a word read as a byte
        "out32 01:00.0 00C = 00004001",    // uppercase
        "OUT32 01:00.0 00c = 00004001",    // uppercase verb
        "out32 1:00.0 00c = 00004001",     // bus narrower than written
        "out32 01:0.0 00c = 00004001",     // device narrower
        "out32 01:00.0 0c = 00004001",     // offset narrower
        "out32 01:00.0 00c = 4001",        // value narrower
        "out32 01:00.0 00c = 100004001",   // nine digits
        "out32 01:00.0 000c = 00004001",   // a leading zero the writer does not make
        "out32 01:00.0 00c  = 00004001",   // two blanks
        "out32 01:00.0 00c = 00004001 ",   // a trailing blank
        "out32 01:00.0 00c = 00004001\r",  // a CR left on the line
        "out32 01:00.0 00c = 0000400g",
        "out32 01:00.0 00c =",
        "out32 01:00.0 00c",
        "out32 01:00.0",
        "out32 01:00-0 00c = 00004001",
        "mem32 e0001030=00000000",
        "mem32 e001030 = 00000000",    // address narrower
        "mem32 0e0001030 = 00000000",  // nine digits
        "mem32 e0001030 = 0",
        "mem32 e0001030 = -0000001",
        " mem32 e0001030 = 00000000",
        "in16 01:00.0 00c = 0001",  // no such verb
    };
    for (const std::string& line : refused) {
        BusCall read;
        read.value = 0x5A5A5A5A;
        EXPECT_FALSE(ReadTraceLine(line, &read)) << line;
        EXPECT_EQ(read.value, 0x5A5A5A5Au) << "a refused line changed the call: " << line;
    }
}

}  // namespace
