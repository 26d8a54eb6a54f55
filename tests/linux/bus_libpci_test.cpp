// The libpci bus, served by libpci's own dump reader so that no hardware is
// needed: the same answers as the machine-file reader, all ones where no
// device answers, and a library error that leaves the process running.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

extern "C" {
#include <pci/pci.h>
}

#include "platform/bus_libpci_linux.h"
#include "platform/machine_file.h"
#include "refused_writes.h"
#include "temp_dir.h"

namespace {

const std::string kRunExample = QUORLINK_FIXTURES "/machines/run_example.lspci";

LibpciOptions Dump(const std::string& path) {
    LibpciOptions options;
    options.method = PCI_ACCESS_DUMP;
    options.parameters = {{"dump.name", path}};
    return options;
}

struct Read {
    uint32_t bus, device, offset;
};

TEST(LibpciBus, AnswersAsTheMachineFileReaderDoes) {
    std::ostringstream errors;
    LibpciBus bus(errors, Dump(kRunExample));
    ASSERT_TRUE(bus.Usable()) << errors.str();
    MachineSpace machine;
    ASSERT_TRUE(machine.LoadFile(kRunExample, nullptr));

    // Aligned words, an unaligned word (the revision offset comes from the
    // settings), empty slots, and slots outside any bus.
    const Read reads[] = {{0, 14, 0x00}, {0, 14, 0x60}, {0, 14, 0x18},  {1, 0, 0x10},
                          {1, 0, 0x40},  {1, 0, 0x0D},  {0, 14, 0x01},  {0, 0, 0x00},
                          {0, 1, 0x00},  {2, 0, 0x00},  {300, 0, 0x00}, {0, 14, 0xFFE}};
    for (const Read& r : reads) {
        uint32_t word = 0x12345678;
        bus.ConfigIn32(r.bus, r.device, 0, r.offset, &word);
        EXPECT_EQ(word, machine.Read32(r.bus, r.device, 0, r.offset))
            << r.bus << ":" << r.device << " offset " << r.offset;
    }
    for (uint32_t offset : {0x0Eu, 0x19u, 0x00u, 0x1000u}) {
        uint8_t byte = 0x5A;
        bus.ConfigIn8(0, 14, 0, offset, &byte);
        EXPECT_EQ(byte, machine.Read8(0, 14, 0, offset)) << "offset " << offset;
    }
    EXPECT_EQ(errors.str(), "");
}

// The edges of the address: the last device and function of the last bus,
// and the last word and byte of a full 4 KB space, read as the machine-file
// reader reads them; one past any edge is an empty slot.
TEST(LibpciBus, ReachesTheLastSlotAndTheLastWordOfTheSpace) {
    TempDir dir;
    std::string dump = "ff:1f.7 last slot\n00: 7d 3b 34 12 00 00 00 00\n";
    dump += "ff0: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10\n";
    WriteFile(dir / "edges.lspci", dump);
    std::ostringstream errors;
    LibpciBus bus(errors, Dump(dir / "edges.lspci"));
    ASSERT_TRUE(bus.Usable()) << errors.str();
    MachineSpace machine;
    ASSERT_TRUE(machine.LoadFile(dir / "edges.lspci", nullptr));

    struct Word {
        uint32_t device, function, offset, value;
    };
    const Word words[] = {{31, 7, 0x000, 0x12343B7D},  {31, 7, 0xFFC, 0x100F0E0D},
                          {31, 7, 0xFF8, 0x0C0B0A09},  {31, 7, 0xFFD, 0xFF100F0E},
                          {31, 7, 0x1000, 0xFFFFFFFF}, {32, 7, 0x000, 0xFFFFFFFF},
                          {31, 8, 0x000, 0xFFFFFFFF}};
    for (const Word& w : words) {
        uint32_t word = 0x12345678;
        bus.ConfigIn32(255, w.device, w.function, w.offset, &word);
        EXPECT_EQ(word, w.value) << w.device << "." << w.function << " offset " << w.offset;
        EXPECT_EQ(word, machine.Read32(255, w.device, w.function, w.offset));
    }
    uint8_t byte = 0;
    bus.ConfigIn8(255, 31, 7, 0xFFF, &byte);
    EXPECT_EQ(byte, 0x10);
    bus.ConfigIn8(255, 31, 7, 0x1000, &byte);
    EXPECT_EQ(byte, 0xFF);
    EXPECT_EQ(errors.str(), "");
}

TEST(LibpciBus, ALibraryErrorNeitherEndsTheProcessNorReachesTheBusAgain) {
    TempDir dir;
    std::ostringstream errors;
    // libpci treats a dump it cannot open as fatal.
    LibpciBus bus(errors, Dump(dir / "no-such-dump"));
    EXPECT_FALSE(bus.Usable());
    EXPECT_EQ(errors.str().rfind("libpci: ", 0), 0u) << errors.str();
    EXPECT_NE(errors.str().find("no-such-dump"), std::string::npos) << errors.str();

    uint32_t word = 0;
    bus.ConfigIn32(0, 0, 0, 0, &word);
    EXPECT_EQ(word, 0xFFFFFFFFu);
    uint8_t byte = 0;
    bus.ConfigIn8(0, 0, 0, 0x0E, &byte);
    EXPECT_EQ(byte, 0xFF);
    bus.ConfigOut32(0, 0, 0, 0x0C, 1);  // dropped, no second report
    const std::string reported = errors.str();
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
}

TEST(LibpciBus, ASysfsTreeWithoutItsDevicesIsNoBusAtAll) {
    TempDir dir;  // a PCI sysfs tree with no devices folder in it
    std::ostringstream errors;
    LibpciOptions options = LibpciOptions::Sysfs();
    options.parameters = {{"sysfs.path", dir.Path()}};
    LibpciBus bus(errors, options);
    EXPECT_FALSE(bus.Usable());
    EXPECT_EQ(errors.str(), "libpci: Cannot open " + dir.Path() + "/devices\n");

    // An empty one is a machine without devices.
    std::filesystem::create_directory(dir / "devices");
    std::ostringstream none;
    LibpciBus empty(none, options);
    EXPECT_TRUE(empty.Usable()) << none.str();
    uint32_t word = 0;
    empty.ConfigIn32(0, 0, 0, 0, &word);
    EXPECT_EQ(word, 0xFFFFFFFFu);
}

// A configuration write that the kernel refuses (a full device, lockdown, a
// device gone) reads as nothing to libpci's caller: the refusal is told, with
// the system's reason, and answered to the core, which decides what follows.
TEST(LibpciBus, AConfigurationWriteThatDoesNotLandIsTold) {
    TempDir dir;
    const std::string slot = dir / "devices/0000:01:00.0";
    std::filesystem::create_directories(slot);
    // Every write to it fails with "no space".
    std::filesystem::create_symlink("/dev/full", slot + "/config");
    // Its neighbour takes every write.
    const std::string neighbour = dir / "devices/0000:01:01.0";
    std::filesystem::create_directories(neighbour);
    WriteFile(neighbour + "/config", std::string(256, '\0'));
    std::ostringstream errors;
    LibpciOptions options = LibpciOptions::Sysfs();
    options.parameters = {{"sysfs.path", dir.Path()}};
    LibpciBus bus(errors, options);
    ASSERT_TRUE(bus.Usable()) << errors.str();
    errors.str("");
    EXPECT_EQ(bus.LastWriteRefusal(), WriteRefusal::kNone);

    bus.ConfigOut32(1, 0, 0, 0x0C, 0x00004001);
    EXPECT_EQ(errors.str(),
              "bus: out32 01:00.0 00c = 00004001 not written: No space left on device\n");
    EXPECT_EQ(bus.LastWriteRefusal(), WriteRefusal::kFailed);
    EXPECT_TRUE(bus.Usable());
    // A read leaves the answer of the last write as it was; the next write
    // has its own.
    uint32_t word = 0;
    bus.ConfigIn32(1, 0, 0, 0x00, &word);
    EXPECT_EQ(bus.LastWriteRefusal(), WriteRefusal::kFailed);
    // A write that lands is no refusal, whatever came before it.
    errors.str("");
    bus.ConfigOut32(1, 1, 0, 0x0C, 0x00004001);
    EXPECT_EQ(bus.LastWriteRefusal(), WriteRefusal::kNone);
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(ReadFile(neighbour + "/config").substr(0x0C, 4), std::string("\x01\x40\0\0", 4));
}

// A kernel in lockdown refuses the write itself with EPERM: told as not
// permitted, where a write that lands has no refusal.
TEST(LibpciBus, AConfigurationWriteTheKernelDoesNotPermitIsToldAsSuch) {
    if (!WritesCanBeRefused()) GTEST_SKIP() << "no filter of system calls can be set here";
    TempDir dir;
    const std::string slot = dir / "devices/0000:01:00.0";
    std::filesystem::create_directories(slot);
    WriteFile(slot + "/config", std::string(256, '\0'));
    LibpciOptions options = LibpciOptions::Sysfs();
    options.parameters = {{"sysfs.path", dir.Path()}};
    auto refusedThenLanded = [&] {
        std::ostringstream errors;
        LibpciBus bus(errors, options);
        if (!RefuseWrites(EPERM)) return 2;
        bus.ConfigOut32(1, 0, 0, 0x0C, 0x00004001);
        const bool told =
            errors.str() ==
            "bus: out32 01:00.0 00c = 00004001 not written: Operation not permitted\n";
        return told && bus.LastWriteRefusal() == WriteRefusal::kNotPermitted ? 0 : 1;
    };
    EXPECT_EXIT(::_exit(refusedThenLanded()), ::testing::ExitedWithCode(0), "");
    // Without the filter, the same write lands.
    std::ostringstream errors;
    LibpciBus bus(errors, options);
    bus.ConfigOut32(1, 0, 0, 0x0C, 0x00004001);
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(bus.LastWriteRefusal(), WriteRefusal::kNone);
    EXPECT_EQ(ReadFile(slot + "/config").substr(0x0C, 4), std::string("\x01\x40\0\0", 4));
}

TEST(LibpciBus, AMemoryWriteNeedsADevicesResourceFile) {
    std::ostringstream errors;
    LibpciBus bus(errors, Dump(kRunExample));
    bus.WindowOut32({1, 0, 0, 0, 0x30, 0xE0001030}, 0);
    EXPECT_EQ(errors.str(),
              "bus: mem32 e0001030 = 00000000 not written: no sysfs resource files\n");
    EXPECT_EQ(bus.LastWriteRefusal(), WriteRefusal::kFailed);
}

}  // namespace
