// The STOCR write goes into the controller's own window and nowhere else:
// the core names the device and its register, the bus writes through that
// register's resource file, and a physical address alone is never written.
// Over a fake sysfs tree, libpci reads the windows as it reads the real one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

extern "C" {
#include <pci/pci.h>
}

#include "../unit/fakes.h"
#include "app/optimizer_app.h"
#include "check/check.h"
#include "front/linux/dry_run.h"
#include "front/linux/exit_codes.h"
#include "front/linux/linux_start.h"
#include "front/linux/outcome_line.h"
#include "log/clock_posix.h"
#include "log/file_posix.h"
#include "log/journal_stream_posix.h"
#include "platform/bus_libpci_linux.h"
#include "platform/resource_window_linux.h"
#include "refused_writes.h"
#include "res/catalogue.h"
#include "res/catalogue_texts.h"
#include "settings/reg_file_store_posix.h"
#include "temp_dir.h"
#include "ui/ui_terminal_posix.h"

namespace {

// One device of the fake tree: its slot and its BAR0 window, whose low
// four bits in configuration space are the kernel's flags' low four bits.
struct FakeDevice {
    const char* slot;  // "BB:DD.F"
    uint32_t vendorDevice;
    uint64_t start, size;      // size 0: no window
    uint64_t flags = 0x40200;  // the kernel's: memory, 32 bits, not prefetchable
    uint8_t secondary = 0;     // nonzero: a bridge to that bus
};

// The kernel's flags of such windows (memory 0x200, prefetchable 0x2000,
// 64 bits 0x100000), their low bits those of the register.
constexpr uint64_t kPrefetchable = 0x42208;
constexpr uint64_t kSixtyFourBit = 0x140204;
constexpr uint64_t kSixtyFourBitPrefetchable = 0x14220C;
// An I/O port window (0x100), its register's low bit set.
constexpr uint64_t kIoPorts = 0x40101;

// The Quorlink bridge (revision 2) to bus 3, where the controllers sit: one
// with a 4 KB window; one with a 16-byte window and another device's window
// right behind it; one whose window is too short for STOCR's four bytes;
// one prefetchable, one of 64 bits, one both. A 64 KB window of another
// device holds much of the address space around the others' bases; one
// more device has I/O ports at its first register.
const FakeDevice kTree[] = {
    {"00:0e.0", 0x6A523B7D, 0, 0, 0, 3},
    {"03:00.0", 0x12343B7D, 0xF7D00000, 0x1000},
    {"03:01.0", 0x12353B7D, 0xF0000000, 0x10},
    {"00:05.0", 0x10008086, 0xF0000030, 0x10},
    {"03:02.0", 0x12363B7D, 0xF1000000, 0x32},
    {"00:06.0", 0x20008086, 0xE0000000, 0x10000},
    {"03:03.0", 0x12373B7D, 0xF2000000, 0x1000, kPrefetchable},
    {"03:04.0", 0x12383B7D, 0xF3000000, 0x1000, kSixtyFourBit},
    {"03:05.0", 0x12393B7D, 0xF4000000, 0x1000, kSixtyFourBitPrefetchable},
    {"00:07.0", 0x30008086, 0xE000, 0x100, kIoPorts},
};

class FakeSysfs {
public:
    FakeSysfs() {
        for (const FakeDevice& device : kTree) Add(device);
    }
    explicit FakeSysfs(std::initializer_list<FakeDevice> devices) {
        for (const FakeDevice& device : devices) Add(device);
    }
    std::string Root() const { return m_dir.Path(); }
    // libpci over this tree, as over the real one.
    LibpciOptions Options() const {
        LibpciOptions options = LibpciOptions::Sysfs();
        options.parameters = {{"sysfs.path", Root()}};
        return options;
    }
    std::string Resource(const char* slot) const {
        return m_dir / (std::string("devices/0000:") + slot + "/resource0");
    }
    std::string Config(const char* slot) const {
        return m_dir / (std::string("devices/0000:") + slot + "/config");
    }
    static std::string Untouched() { return std::string(0x1000, '\xAA'); }

private:
    void Add(const FakeDevice& device) {
        const std::string folder = m_dir / (std::string("devices/0000:") + device.slot);
        std::filesystem::create_directories(folder);
        std::string config(256, '\0');
        for (int i = 0; i < 4; ++i) {
            config[i] = static_cast<char>(device.vendorDevice >> (8 * i));
            config[0x10 + i] = static_cast<char>((device.start | (device.flags & 0xF)) >> (8 * i));
        }
        if (device.secondary != 0) {
            config[0x0E] = 0x01;  // a bridge's header
            config[0x19] = static_cast<char>(device.secondary);
        }
        WriteFile(folder + "/config", config);
        char text[96];
        std::snprintf(text, sizeof text, "0x%04x\n", device.vendorDevice & 0xFFFF);
        WriteFile(folder + "/vendor", text);
        std::snprintf(text, sizeof text, "0x%04x\n", device.vendorDevice >> 16);
        WriteFile(folder + "/device", text);
        WriteFile(folder + "/class", "0x058000\n");
        // start, end, flags per line, as the kernel writes them.
        std::string resource;
        std::snprintf(text, sizeof text, "0x%016llx 0x%016llx 0x%016llx\n",
                      static_cast<unsigned long long>(device.start),
                      static_cast<unsigned long long>(device.start + device.size - 1),
                      device.size != 0 ? static_cast<unsigned long long>(device.flags) : 0ull);
        resource += text;
        for (int i = 1; i < 13; ++i)
            resource += "0x0000000000000000 0x0000000000000000 0x0000000000000000\n";
        WriteFile(folder + "/resource", resource);
        // A page, so that a store anywhere in it can be mapped.
        WriteFile(folder + "/resource0", Untouched());
    }

    TempDir m_dir;
};

struct StocrCase {
    const char* what;
    WindowPlace place;
    const char* written;  // the slot whose resource0 takes the store; null for none
    const char* refusal;  // the end of the line on errors
};

class StocrWriteOverSysfs : public ::testing::TestWithParam<StocrCase> {};

TEST_P(StocrWriteOverSysfs, LandsOnlyInTheNamedDevicesOwnWindow) {
    const StocrCase& row = GetParam();
    FakeSysfs sysfs;
    std::ostringstream errors;
    LibpciBus bus(errors, sysfs.Options());
    ASSERT_TRUE(bus.Usable()) << errors.str();

    bus.WindowOut32(row.place, 0x11223344);

    for (const FakeDevice& device : kTree) {
        std::string expected = FakeSysfs::Untouched();
        if (row.written != nullptr && std::string(row.written) == device.slot)
            expected.replace(0x30, 4, "\x44\x33\x22\x11");
        EXPECT_EQ(ReadFile(sysfs.Resource(device.slot)), expected) << device.slot;
    }
    char line[64];
    std::snprintf(line, sizeof line, "bus: mem32 %08x = 11223344 not written: ", row.place.address);
    EXPECT_EQ(errors.str(), row.refusal ? std::string(line) + row.refusal + "\n" : "");
    EXPECT_EQ(bus.LastWriteRefusal(), row.refusal ? WriteRefusal::kFailed : WriteRefusal::kNone);
    EXPECT_TRUE(bus.Usable());
}

INSTANTIATE_TEST_SUITE_P(
    Table, StocrWriteOverSysfs,
    ::testing::Values(
        StocrCase{"OwnWindow", {3, 0, 0, 0, 0x30, 0xF7D00030}, "03:00.0", nullptr},
        StocrCase{"Prefetchable", {3, 3, 0, 0, 0x30, 0xF2000030}, "03:03.0", nullptr},
        StocrCase{"SixtyFourBit", {3, 4, 0, 0, 0x30, 0xF3000030}, "03:04.0", nullptr},
        StocrCase{"SixtyFourBitPrefetchable", {3, 5, 0, 0, 0x30, 0xF4000030}, "03:05.0", nullptr},
        // The 16-byte controller's STOCR address lies in its neighbour's
        // window: the kernel would map the page, so the bus holds the store
        // to the window.
        StocrCase{"NeighboursWindow",
                  {3, 1, 0, 0, 0x30, 0xF0000030},
                  nullptr,
                  "the memory window at f0000000 is only 16 bytes long"},
        StocrCase{"AcrossTheWindowsEnd",
                  {3, 2, 0, 0, 0x30, 0xF1000030},
                  nullptr,
                  "the memory window at f1000000 is only 50 bytes long"},
        StocrCase{"ARegisterWithoutAWindow",
                  {3, 0, 0, 1, 0x30, 0xF7D00030},
                  nullptr,
                  "no memory window at that register"},
        // Ports are no memory, whatever their size.
        StocrCase{"AnIoPortWindow",
                  {0, 7, 0, 0, 0x30, 0x0000E030},
                  nullptr,
                  "no memory window at that register"},
        StocrCase{"NoSuchDevice",
                  {3, 9, 0, 0, 0x30, 0xF7D00030},
                  nullptr,
                  "no memory window at that register"},
        StocrCase{"NoSuchRegister", {3, 0, 0, 6, 0x30, 0xF7D00030}, nullptr, "no such register"}),
    [](const ::testing::TestParamInfo<StocrCase>& info) { return info.param.what; });

// A kernel in lockdown refuses to map a resource file: told, and answered
// as not permitted.
TEST(StocrWriteOverSysfs, AWindowTheKernelDoesNotPermitIsToldAsSuch) {
    if (!WritesCanBeRefused()) GTEST_SKIP() << "no filter of system calls can be set here";
    FakeSysfs sysfs;
    auto refused = [&] {
        std::ostringstream errors;
        LibpciBus bus(errors, sysfs.Options());
        if (!RefuseWrites(EPERM)) return 2;
        bus.WindowOut32({3, 0, 0, 0, 0x30, 0xF7D00030}, 0);
        const std::string told = "bus: mem32 f7d00030 = 00000000 not written: cannot map " +
                                 sysfs.Resource("03:00.0") + ": Operation not permitted\n";
        return errors.str() == told && bus.LastWriteRefusal() == WriteRefusal::kNotPermitted ? 0
                                                                                             : 1;
    };
    EXPECT_EXIT(::_exit(refused()), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile(sysfs.Resource("03:00.0")), FakeSysfs::Untouched());
}

// A physical address names no device: whichever window holds it (the
// controller's own, another device's), or none, nothing is written.
TEST(StocrWriteOverSysfs, APhysicalAddressAloneIsNeverWritten) {
    FakeSysfs sysfs;
    std::ostringstream errors;
    LibpciBus bus(errors, sysfs.Options());
    ASSERT_TRUE(bus.Usable()) << errors.str();
    std::string expected;
    for (const uint32_t address : {0xF7D00030u, 0xE0001030u, 0xD0000030u, 0x0000002Cu}) {
        bus.MemoryOut32(address, 0x11223344);
        char line[128];
        std::snprintf(line, sizeof line,
                      "bus: mem32 %08x = 11223344 not written: a physical address is written "
                      "only through its device's window\n",
                      address);
        expected += line;
    }
    EXPECT_EQ(errors.str(), expected);
    for (const FakeDevice& device : kTree)
        EXPECT_EQ(ReadFile(sysfs.Resource(device.slot)), FakeSysfs::Untouched()) << device.slot;
}

// A whole run over the tree: each controller behind the bridge is tuned
// through its own window, whatever flag bits its BAR carries; the two whose
// windows cannot hold STOCR are refused, each with its line.
TEST(StocrRunOverSysfs, ClearsStocrInEachControllersWindowWhateverItsFlags) {
    FakeSysfs sysfs;
    std::ostringstream errors;
    LibpciBus bus(errors, sysfs.Options());
    ASSERT_TRUE(bus.Usable()) << errors.str();
    Rig rig;
    rig.Install("/var/log/quorlink");
    for (const FakeDevice& device : kTree) rig.DeviceValue(device.vendorDevice, "isTesk", 1);
    Platform platform{bus, rig.registry, rig.file, rig.clock, rig.sleep, rig.ui, rig.texts, '/'};
    COptimizerApp app(platform);
    app.InitInstance();

    const std::set<std::string> tuned = {"03:00.0", "03:03.0", "03:04.0", "03:05.0"};
    for (const FakeDevice& device : kTree) {
        std::string expected = FakeSysfs::Untouched();
        if (tuned.count(device.slot) != 0) expected.replace(0x30, 4, std::string(4, '\0'));
        EXPECT_EQ(ReadFile(sysfs.Resource(device.slot)), expected) << device.slot;
    }
    EXPECT_EQ(errors.str(),
              "bus: mem32 f0000030 = 00000000 not written: the memory window at f0000000 is "
              "only 16 bytes long\n"
              "bus: mem32 f1000030 = 00000000 not written: the memory window at f1000000 is "
              "only 50 bytes long\n");
    EXPECT_TRUE(bus.Usable());
}

// Two devices that claim one base (a firmware fault): the write goes to the
// one the core named, never to the other.
TEST(StocrWriteOverSysfs, TwoWindowsAtOneBaseAreToldApartByTheirDevice) {
    FakeSysfs sysfs(
        {{"03:00.0", 0x12343B7D, 0xF7D00000, 0x1000}, {"03:01.0", 0x12353B7D, 0xF7D00000, 0x1000}});
    std::ostringstream errors;
    LibpciBus bus(errors, sysfs.Options());
    ASSERT_TRUE(bus.Usable()) << errors.str();
    bus.WindowOut32({3, 1, 0, 0, 0x30, 0xF7D00030}, 0x11223344);
    std::string written = FakeSysfs::Untouched();
    written.replace(0x30, 4, "\x44\x33\x22\x11");
    EXPECT_EQ(ReadFile(sysfs.Resource("03:01.0")), written);
    EXPECT_EQ(ReadFile(sysfs.Resource("03:00.0")), FakeSysfs::Untouched());
    EXPECT_EQ(errors.str(), "");
}

// The check over the same tree: each controller's STOCR read where a run
// would write it, through its own window and nothing else, and no file of
// the tree changed; a window that cannot hold STOCR is not read either.
TEST(StocrCheckOverSysfs, ReadsEachControllersOwnWindowAndWritesNoFile) {
    FakeSysfs sysfs;
    std::string cleared = FakeSysfs::Untouched();
    cleared.replace(0x30, 4, std::string(4, '\0'));
    WriteFile(sysfs.Resource("03:00.0"), cleared);
    std::map<std::string, std::string> before;
    for (const FakeDevice& device : kTree)
        before[device.slot] =
            ReadFile(sysfs.Resource(device.slot)) + ReadFile(sysfs.Config(device.slot));
    std::ostringstream errors;
    LibpciBus bus(errors, sysfs.Options());
    ASSERT_TRUE(bus.Usable()) << errors.str();
    Rig rig;
    rig.Install("/var/log/quorlink");
    for (const FakeDevice& device : kTree) rig.DeviceValue(device.vendorDevice, "isTesk", 1);

    const CheckResult result = RunCheck(bus, rig.registry);

    for (const FakeDevice& device : kTree)
        EXPECT_EQ(ReadFile(sysfs.Resource(device.slot)) + ReadFile(sysfs.Config(device.slot)),
                  before[device.slot])
            << device.slot;
    std::map<std::string, std::string> stocr;
    for (const CheckedController& controller : result.record.controllers) {
        char slot[16];
        std::snprintf(slot, sizeof slot, "%02x:%02x.0", controller.bus, controller.device);
        ASSERT_EQ(controller.steps.size(), 2u) << slot;
        const CheckStep& step = controller.steps[1];
        stocr[slot] = std::string(VerdictWords(VerdictOf(step))) +
                      (step.now ? " " + std::to_string(*step.now) : std::string());
    }
    const std::string aa = std::to_string(0xAAAAAAAAu);
    EXPECT_EQ(stocr, (std::map<std::string, std::string>{{"03:00.0", "tuned 0"},
                                                         {"03:01.0", "not readable"},
                                                         {"03:02.0", "not readable"},
                                                         {"03:03.0", "not tuned " + aa},
                                                         {"03:04.0", "not tuned " + aa},
                                                         {"03:05.0", "not tuned " + aa}}));
    EXPECT_EQ(errors.str(),
              "bus: mem32 f0000030 not read: the memory window at f0000000 is only 16 bytes "
              "long\n"
              "bus: mem32 f1000030 not read: the memory window at f1000000 is only 50 bytes "
              "long\n");
    EXPECT_EQ(result.outcome, Outcome::kWouldChange);
}

TEST(ResourceWindow, IsTheDevicesOwnResourceFile) {
    EXPECT_EQ(ResourcePath("/sys/bus/pci", DeviceWindow{1, 0x1f, 3, 2, 0, 0}),
              "/sys/bus/pci/devices/0000:01:1f.3/resource2");
}

TEST(ResourceWindow, WritesOneWordAtItsOffsetAndNothingElse) {
    TempDir dir;
    const std::string path = dir / "resource0";
    const std::string before(0x2000, '\xAA');  // two pages
    WriteFile(path, before);
    std::string error;
    ASSERT_TRUE(WriteResource32(path, 0x1030, 0x11223344, &error)) << error;
    std::string expected = before;
    expected.replace(0x1030, 4, "\x44\x33\x22\x11");
    EXPECT_EQ(ReadFile(path), expected);
}

TEST(ResourceWindow, ReadsOneWordAtItsOffsetAndChangesNothing) {
    TempDir dir;
    const std::string path = dir / "resource0";
    std::string bytes(0x2000, '\xAA');
    bytes.replace(0x1030, 4, "\x44\x33\x22\x11");
    WriteFile(path, bytes);
    uint32_t word = 0;
    std::string error;
    ASSERT_TRUE(ReadResource32(path, 0x1030, &word, &error)) << error;
    EXPECT_EQ(word, 0x11223344u);
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_FALSE(ReadResource32(path, 0x1031, &word, &error));
    EXPECT_NE(error.find("unaligned"), std::string::npos) << error;
    EXPECT_FALSE(ReadResource32(dir / "missing", 0x30, &word, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    EXPECT_EQ(word, 0x11223344u);
}

TEST(ResourceWindow, RefusesWhatOneStoreCannotDo) {
    TempDir dir;
    WriteFile(dir / "resource0", std::string(0x1000, '\0'));
    std::string error;
    EXPECT_FALSE(WriteResource32(dir / "resource0", 0x31, 0, &error));
    EXPECT_NE(error.find("unaligned"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(dir / "resource0"), std::string(0x1000, '\0'));
    EXPECT_FALSE(WriteResource32(dir / "missing", 0x30, 0, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

// What JOURNAL_STREAM names: nothing, standard error, or another file.
enum class Journal { kUnset, kStandardError, kAnotherFile };

// The Linux program's start over the tree, as its entry wires it: libpci,
// the settings file, standard error (a file in folder) as the journal when
// JOURNAL_STREAM names it, the summary line. Its exit status; what it wrote
// stays in folder ("errors", "quorlink.log").
int StartOverTheTree(const FakeSysfs& sysfs, const TempDir& folder, Journal journal) {
    std::string settings =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vexmoor\\Quorlink]\r\n"
        "\"InstallDir\"=\"" +
        folder.Path() + "\"\r\n\"doNotFoundWarning\"=dword:00000001\r\n";
    for (const FakeDevice& device : kTree) {
        char key[64];
        std::snprintf(key, sizeof key,
                      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vexmoor\\Quorlink\\%08X]",
                      device.vendorDevice);
        settings += std::string(key) + "\r\n\"isTesk\"=dword:00000001\r\n";
    }
    WriteFile(folder / "quorlink.reg", settings);
    const int err = ::open((folder / "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    struct stat status {};
    if (journal == Journal::kAnotherFile)
        ::stat((folder / "quorlink.reg").c_str(), &status);
    else
        ::fstat(err, &status);
    const std::string name = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    Outcome outcome = Outcome::kCannotRun;
    {
        JournalStream errors(
            err, IsJournalStream(err, journal == Journal::kUnset ? nullptr : name.c_str()));
        PosixRegFileStore file(folder / "quorlink.reg");
        RegFileRegistry registry(file, errors.Errors());
        LibpciBus* libpci = nullptr;
        BusSelection selection(
            [](const char*) -> std::optional<std::string> { return std::nullopt; }, errors.Errors(),
            [&]() -> std::unique_ptr<BusAccessPort> {
                auto bus = std::make_unique<LibpciBus>(errors.Errors(), sysfs.Options());
                libpci = bus.get();
                return bus;
            },
            [&] { return libpci == nullptr || libpci->Usable(); });
        NoRunMark mark;
        OutcomeLine summary(errors);
        LinuxStart start(
            registry, selection, mark, [](bool) { return std::string(); }, errors.Errors(),
            &summary);
        outcome = start.Run(MarkKind::kRun, [&] {
            PosixFile log(&errors.Warnings());
            PosixClock clock;
            NoPause noPause;
            CatalogueTexts texts;
            TerminalUi ui(Console{std::cin, errors.Info(), false, &errors.Warnings()}, texts,
                          false);
            Platform platform{selection.Bus(),     registry, log, clock, noPause, ui, texts, '/',
                              kDefaultLogDirectory};
            COptimizerApp app(platform);
            app.InitInstance();
            start.Account() = app.Account();
            return app.RunOutcome();
        });
    }
    ::close(err);
    return ExitCodeOf(kLinuxExitCodes, outcome);
}

std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A run whose resource files refuse two STOCR writes (windows too short)
// ends with exit status 4, and standard error names each refused write and
// the count; on the journal each of those lines is an error's, every other
// line has its priority too; anywhere else (JOURNAL_STREAM unset, or naming
// another file), the same lines, plain.
TEST(RunOverRefusedWrites, EndsWithFourAndTellsEachOneAsAnError) {
    FakeSysfs sysfs;
    for (const Journal named : {Journal::kStandardError, Journal::kUnset, Journal::kAnotherFile}) {
        const bool journal = named == Journal::kStandardError;
        SCOPED_TRACE(static_cast<int>(named));
        TempDir folder;
        EXPECT_EQ(StartOverTheTree(sysfs, folder, named), 4);
        const std::vector<std::string> lines = TextLines(ReadFile(folder / "errors"));
        const std::string error = journal ? "<3>" : "";
        std::vector<std::string> errors;
        for (const std::string& line : lines) {
            if (journal) {
                EXPECT_TRUE(std::regex_search(line, std::regex("^<[346]>"))) << line;
            } else {
                EXPECT_EQ(line.find('<'), std::string::npos) << line;
            }
            if (line.rfind(error + "bus: ", 0) == 0 || line.rfind(error + "quorlink-", 0) == 0)
                errors.push_back(line);
        }
        EXPECT_EQ(errors,
                  (std::vector<std::string>{
                      error + "bus: mem32 f0000030 = 00000000 not written: the memory window at "
                              "f0000000 is only 16 bytes long",
                      error + "bus: mem32 f1000030 = 00000000 not written: the memory window at "
                              "f1000000 is only 50 bytes long",
                      error + "quorlink-optimizer: 2 write(s) did not land, 0 of them not "
                              "permitted (a kernel in lockdown): 4 TESK controller(s) tuned in "
                              "full (exit status 4)"}));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), errors.back());
        const std::string log = ReadFile(folder / "quorlink.log");
        EXPECT_NE(log.find("]       STOCR of device 0x1235 not written\r\n"), std::string::npos);
        EXPECT_NE(log.find("]       STOCR of device 0x1236 not written\r\n"), std::string::npos);
    }
}

// Lockdown, seen from the writes alone: each controller's first write is
// refused as not permitted, said once in the log, and no STOCR write follows
// on that device; exit status 4.
TEST(RunOverRefusedWrites, ALockedDownKernelIsSeenFromItsFirstRefusal) {
    if (!WritesCanBeRefused()) GTEST_SKIP() << "no filter of system calls can be set here";
    FakeSysfs sysfs;
    TempDir folder;
    EXPECT_EXIT(
        ::_exit(RefuseWrites(EPERM) ? StartOverTheTree(sysfs, folder, Journal::kStandardError) : 2),
        ::testing::ExitedWithCode(4), "");
    std::vector<std::string> refused;
    for (const std::string& line : TextLines(ReadFile(folder / "errors")))
        if (line.rfind("<3>", 0) == 0) refused.push_back(line);
    ASSERT_EQ(refused.size(), 7u) << ReadFile(folder / "errors");
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(refused[i], "<3>bus: out32 03:0" + std::to_string(i) +
                                  ".0 00c = 00000001 not written: Operation not permitted");
    EXPECT_EQ(refused[6],
              "<3>quorlink-optimizer: 6 write(s) did not land, 6 of them not permitted (a kernel "
              "in lockdown): 0 TESK controller(s) tuned in full (exit status 4)");
    const std::string log = ReadFile(folder / "quorlink.log");
    size_t said = 0;
    for (size_t at = log.find(QL_WRITES_NOT_PERMITTED); at != std::string::npos;
         at = log.find(QL_WRITES_NOT_PERMITTED, at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << log;
    EXPECT_EQ(log.find("Wrote STOCR"), std::string::npos) << log;
    for (const FakeDevice& device : kTree)
        EXPECT_EQ(ReadFile(sysfs.Resource(device.slot)), FakeSysfs::Untouched()) << device.slot;
}

}  // namespace
