// The read-only check over the fakes: the run's own steps and reads, no
// write of any kind, and each step's verdict from the word there now beside
// the word a run would write; then the answer as people and programs read it.
#include <gtest/gtest.h>

#include <map>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "app/optimizer_app.h"
#include "check/check.h"
#include "check/exit_codes.h"
#include "fakes.h"
#include "platform/window_read_port.h"
#include "res/catalogue.h"

namespace {

constexpr uint32_t kController = 0x12343B7D;
constexpr uint32_t kSecond = 0x12353B7D;
constexpr uint32_t kMarked = 0x12345678;

// The bus of a platform that can read a controller's window: the rig's bus,
// and words by physical address (none: that word cannot be read).
class ReadableWindows : public BusAccessPort, public WindowReadPort {
public:
    explicit ReadableWindows(FakeBus& bus) : m_bus(bus) {}
    void ConfigIn32(uint32_t b, uint32_t d, uint32_t f, uint32_t o, uint32_t* v) override {
        m_bus.ConfigIn32(b, d, f, o, v);
    }
    void ConfigIn8(uint32_t b, uint32_t d, uint32_t f, uint32_t o, uint8_t* v) override {
        m_bus.ConfigIn8(b, d, f, o, v);
    }
    void ConfigOut32(uint32_t b, uint32_t d, uint32_t f, uint32_t o, uint32_t v) override {
        m_bus.ConfigOut32(b, d, f, o, v);
    }
    void MemoryOut32(uint32_t address, uint32_t value) override {
        m_bus.MemoryOut32(address, value);
    }
    bool WindowIn32(const WindowPlace& place, uint32_t* value) override {
        reads.push_back(place);
        const auto it = words.find(place.address);
        if (it == words.end()) return false;
        *value = it->second;
        return true;
    }

    std::map<uint32_t, uint32_t> words;
    std::vector<WindowPlace> reads;

private:
    FakeBus& m_bus;
};

// A Quorlink bridge at 0:14 (revision 2) to bus 1, where two controllers
// sit that identification confirms through BAR0: 1:0 untuned, 1:1 tuned.
void BuildTwoControllers(Rig& rig) {
    rig.Install();
    rig.AddQuorlinkBridge(0, 14, 1, 0x00000000);
    rig.Build({{1, 0, kController}, {1, 1, kSecond}});
    rig.bus.Set32(1, 0, 0x0C, 0x00004008);
    rig.bus.Set32(1, 0, 0x10, 0xE0001008);
    rig.bus.Set32(1, 0, 0x40, 0x00000080);
    rig.bus.Set32(1, 1, 0x0C, 0x00002001);
    rig.bus.Set32(1, 1, 0x10, 0xE0002000);
    rig.bus.Set32(1, 1, 0x40, 0x00000080);
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
    return text;
}

// The record in a few words, one line per fact, in order.
std::vector<std::string> Summary(const CheckRecord& record) {
    std::vector<std::string> lines{"revision " + std::to_string(record.revision)};
    for (const CheckPlace& bridge : record.bridges)
        lines.push_back("bridge " + std::to_string(bridge.bus) + ":" +
                        std::to_string(bridge.device));
    for (const CheckedController& controller : record.controllers) {
        std::string line = "controller " + std::to_string(controller.bus) + ":" +
                           std::to_string(controller.device) + " " + Hex(controller.id);
        for (const CheckStep& step : controller.steps) {
            line += step.kind == CheckStep::Kind::kConfig ? " config " + Hex(step.offset)
                                                          : " window " + Hex(step.address);
            line += std::string(" ") + VerdictWords(VerdictOf(step));
        }
        lines.push_back(line);
    }
    for (const CheckStep& step : record.strayWrites)
        lines.push_back("stray " + Hex(step.address) + " " + VerdictWords(VerdictOf(step)));
    if (record.stop)
        lines.push_back("stop " + std::to_string(record.stop->bus) + ":" +
                        std::to_string(record.stop->device) + " " + Hex(record.stop->id));
    return lines;
}

std::string Line(const BusAccess& a, BusAccess::Kind kind, uint32_t value) {
    return std::to_string(kind) + " " + std::to_string(a.bus) + ":" + std::to_string(a.device) +
           " " + Hex(a.offset) + " = " + Hex(value);
}

// The accesses of a run as a check must make them: its reads, and in place
// of each configuration write a read of the word it would replace.
std::vector<std::string> AsChecked(const FakeBus& bus) {
    std::vector<std::string> lines;
    uint32_t lastRead = 0;
    for (const BusAccess& a : bus.accesses) {
        if (a.kind == BusAccess::kMem32) continue;
        if (a.kind == BusAccess::kOut32)
            lines.push_back(Line(a, BusAccess::kIn32, lastRead));
        else
            lines.push_back(Line(a, a.kind, a.value));
        lastRead = a.value;
    }
    return lines;
}

std::vector<std::string> Accesses(const FakeBus& bus) {
    std::vector<std::string> lines;
    for (const BusAccess& a : bus.accesses) lines.push_back(Line(a, a.kind, a.value));
    return lines;
}

TEST(Check, MakesTheRunsOwnReadsAndWritesNothingAnywhere) {
    Rig checked;
    BuildTwoControllers(checked);
    ReadableWindows windows(checked.bus);
    windows.words[0xE0001030] = 0x5;
    const CheckResult result = RunCheck(windows, checked.registry);

    Rig ran;
    BuildTwoControllers(ran);
    COptimizerApp app(ran.platform);
    app.InitInstance();
    ASSERT_EQ(ran.bus.Writes().size(), 4u);  // the run does write here

    // The same reads in the same order: the run's steps, not a second walk;
    // where the run writes a configuration word, the check reads it.
    EXPECT_EQ(Accesses(checked.bus), AsChecked(ran.bus));
    EXPECT_TRUE(checked.bus.Writes().empty());
    for (const std::string& call : checked.registry.calls) {
        EXPECT_EQ(call.find("set "), std::string::npos) << call;
        EXPECT_EQ(call.find(" 2 "), std::string::npos) << "opened for writing: " << call;
    }
    EXPECT_EQ(checked.registry.openKeys, 0);
    // The log, the pauses and the screen are the check's own ports, which
    // hold no file, no clock and no window (the programs' tests show it:
    // nothing on standard error, no call that waits).

    // Each STOCR read where a run would write it, through the controller's
    // own window.
    ASSERT_EQ(windows.reads.size(), 2u);
    EXPECT_EQ(windows.reads[0].bus, 1u);
    EXPECT_EQ(windows.reads[0].device, 0u);
    EXPECT_EQ(windows.reads[0].bar, 0u);
    EXPECT_EQ(windows.reads[0].offset, 0x30u);
    EXPECT_EQ(windows.reads[0].address, 0xE0001030u);
    EXPECT_EQ(windows.reads[1].address, 0xE0002030u);

    EXPECT_EQ(result.outcome, Outcome::kWouldChange);
    EXPECT_EQ(Summary(result.record),
              (std::vector<std::string>{
                  "revision 1", "bridge 0:14",
                  "controller 1:0 12343b7d config c not tuned window e0001030 not tuned",
                  "controller 1:1 12353b7d config c tuned window e0002030 not readable"}));
}

// The flag a run sets at a bridge (and the notice's answer would clear):
// a check leaves it as it is.
TEST(Check, NeverTouchesTheNotFoundFlag) {
    for (const bool bridge : {false, true}) {
        SCOPED_TRACE(bridge ? "a bridge" : "no bridge");
        Rig rig;
        rig.Install();
        rig.registry.SetDwordValue(kBaseKey, "doNotFoundWarning", 0);
        if (bridge) rig.AddQuorlinkBridge(0, 3, 1, 0);
        const CheckResult result = RunCheck(rig.bus, rig.registry);
        EXPECT_EQ(result.outcome, Outcome::kRan);
        EXPECT_EQ(result.record.revision, bridge ? REV_2 : REV_NONE);
        EXPECT_EQ(rig.registry.Dword(kBaseKey, "doNotFoundWarning"), 0);
    }
}

struct Row {
    const char* name;
    void (*set)(Rig&, ReadableWindows&);
    Outcome outcome;
    std::vector<std::string> summary;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class CheckVerdicts : public ::testing::TestWithParam<Row> {};

// One controller at 1:0 behind the bridge at 0:14, set as the row says.
void OneController(Rig& rig, uint32_t cacheLine, uint32_t bar0 = 0xE0001008) {
    rig.Install();
    rig.AddQuorlinkBridge(0, 14, 1, 0x00000000);
    rig.Build({{1, 0, kController}});
    rig.bus.Set32(1, 0, 0x0C, cacheLine);
    rig.bus.Set32(1, 0, 0x10, bar0);
    rig.bus.Set32(1, 0, 0x40, 0x00000080);
}

TEST_P(CheckVerdicts, AnswerWhetherARunNowWouldChangeAnything) {
    Rig rig;
    ReadableWindows windows(rig.bus);
    GetParam().set(rig, windows);
    const CheckResult result = RunCheck(windows, rig.registry);
    EXPECT_EQ(Summary(result.record), GetParam().summary);
    EXPECT_EQ(result.outcome, GetParam().outcome);
    EXPECT_TRUE(rig.bus.Writes().empty());
}

const char* const kBridge = "bridge 0:14";

INSTANTIATE_TEST_SUITE_P(
    Machines, CheckVerdicts,
    ::testing::Values(
        Row{"CacheLineEight",
            [](Rig& rig, ReadableWindows&) { OneController(rig, 0x00004008); },
            Outcome::kWouldChange,
            {"revision 1", kBridge,
             "controller 1:0 12343b7d config c not tuned window e0001030 not readable"}},
        // Tuned is the low byte 1, whatever the other bytes hold (the
        // header type left 0: a controller, not a bridge).
        Row{"CacheLineOne",
            [](Rig& rig, ReadableWindows&) { OneController(rig, 0xFF004001); },
            Outcome::kRan,
            {"revision 1", kBridge,
             "controller 1:0 12343b7d config c tuned window e0001030 not readable"}},
        Row{"CacheLineLowBitOnly",
            [](Rig& rig, ReadableWindows&) { OneController(rig, 0x00004011); },
            Outcome::kWouldChange,
            {"revision 1", kBridge,
             "controller 1:0 12343b7d config c not tuned window e0001030 not readable"}},
        Row{"CacheLineOneInTheByteAbove",
            [](Rig& rig, ReadableWindows&) { OneController(rig, 0x00000100); },
            Outcome::kWouldChange,
            {"revision 1", kBridge,
             "controller 1:0 12343b7d config c not tuned window e0001030 not readable"}},
        Row{"StocrZero",
            [](Rig& rig, ReadableWindows& w) {
                OneController(rig, 0x00004001);
                w.words[0xE0001030] = 0;
            },
            Outcome::kRan,
            {"revision 1", kBridge,
             "controller 1:0 12343b7d config c tuned window e0001030 tuned"}},
        Row{"StocrSet",
            [](Rig& rig, ReadableWindows& w) {
                OneController(rig, 0x00004001);
                w.words[0xE0001030] = 0x80000000;
            },
            Outcome::kWouldChange,
            {"revision 1", kBridge,
             "controller 1:0 12343b7d config c tuned window e0001030 not tuned"}},
        // An I/O register: the run's own rule writes nothing there, and
        // what a run would not write is no step left untuned.
        Row{"StocrWindowUnreachable",
            [](Rig& rig, ReadableWindows& w) {
                OneController(rig, 0x00004001, 0x0000E001);
                w.words[0x0000E030] = 5;
            },
            Outcome::kRan,
            {"revision 1", kBridge,
             "controller 1:0 12343b7d config c tuned window 0 not written by a run"}},
        Row{"NoBars",
            [](Rig& rig, ReadableWindows&) { OneController(rig, 0x00004001, 0); },
            Outcome::kRan,
            {"revision 1", kBridge,
             "controller 1:0 12343b7d config c tuned window 0 not written by a run"}},
        // Revision 2A: no STOCR step, however its register reads.
        Row{"Revision2A",
            [](Rig& rig, ReadableWindows& w) {
                OneController(rig, 0x00004001);
                rig.bus.Set32(0, 14, 0x60, 0x00000002);
                w.words[0xE0001030] = 5;
            },
            Outcome::kRan,
            {"revision 0", kBridge, "controller 1:0 12343b7d config c tuned"}},
        Row{"CacheLineSwitchedOff",
            [](Rig& rig, ReadableWindows& w) {
                OneController(rig, 0x00004008);
                rig.DeviceValue(kController, "doCacheLine", 0);
                w.words[0xE0001030] = 0;
            },
            Outcome::kRan,
            {"revision 1", kBridge, "controller 1:0 12343b7d window e0001030 tuned"}},
        Row{"StocrSwitchedOff",
            [](Rig& rig, ReadableWindows& w) {
                OneController(rig, 0x00004001);
                rig.DeviceValue(kController, "doSTOCR", 0);
                w.words[0xE0001030] = 5;
            },
            Outcome::kRan,
            {"revision 1", kBridge, "controller 1:0 12343b7d config c tuned"}},
        Row{"BothSwitchedOff",
            [](Rig& rig, ReadableWindows&) {
                OneController(rig, 0x00004008);
                rig.DeviceValue(kController, "doCacheLine", 0);
                rig.DeviceValue(kController, "doSTOCR", 0);
            },
            Outcome::kRan,
            {"revision 1", kBridge, "controller 1:0 12343b7d"}},
        Row{"NotAController",
            [](Rig& rig, ReadableWindows&) {
                OneController(rig, 0x00004008);
                rig.DeviceValue(kController, "isTesk", 0);
            },
            Outcome::kRan,
            {"revision 1", kBridge}},
        // Not behind a Quorlink bridge: never tuned, so never untuned.
        Row{"ControllerOnBusZero",
            [](Rig& rig, ReadableWindows&) {
                rig.Install();
                rig.AddQuorlinkBridge(0, 14, 1, 0);
                rig.Build({{0, 2, kController}});
                rig.bus.Set32(0, 2, 0x0C, 0x00004008);
            },
            Outcome::kRan,
            {"revision 1", kBridge}},
        Row{"NoBridge",
            [](Rig& rig, ReadableWindows&) {
                rig.Install();
                rig.Build({{0, 2, kController}});
            },
            Outcome::kRan,
            {"revision -1"}},
        // A marked device stops only a revision 2 walk: on 2A a run goes on
        // past it, so there is no stop to tell.
        Row{"MarkedDeviceOnRevision2A",
            [](Rig& rig, ReadableWindows&) {
                OneController(rig, 0x00004008);
                rig.bus.Set32(0, 14, 0x60, 0x00000002);
                rig.Build({{0, 2, kMarked}});
                rig.DeviceValue(kMarked, "doCompatibilityCheck", 1);
            },
            Outcome::kWouldChange,
            {"revision 0", kBridge, "controller 1:0 12343b7d config c not tuned"}},
        // A stop before the controller: a run never reaches it.
        Row{"StopBeforeTheController",
            [](Rig& rig, ReadableWindows&) {
                OneController(rig, 0x00004008);
                rig.Build({{0, 2, kMarked}});
                rig.DeviceValue(kMarked, "doCompatibilityCheck", 1);
            },
            Outcome::kRan,
            {"revision 1", "stop 0:2 12345678"}},
        // A stop after it: the controller is a run's to tune all the same.
        Row{"StopAfterTheController",
            [](Rig& rig, ReadableWindows&) {
                OneController(rig, 0x00004008);
                rig.Build({{1, 5, kMarked}});
                rig.DeviceValue(kMarked, "doCompatibilityCheck", 1);
            },
            Outcome::kWouldChange,
            {"revision 1", kBridge,
             "controller 1:0 12343b7d config c not tuned window e0001030 not readable",
             "stop 1:5 12345678"}}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Memory that runs out inside the run: no answer can be given.
TEST(Check, ThatRunsOutOfMemoryAnswersNothing) {
    class Exhausted : public FakeBus {
    public:
        using FakeBus::FakeBus;
        void ConfigIn8(uint32_t, uint32_t, uint32_t, uint32_t, uint8_t*) override {
            throw std::bad_alloc();
        }
    };
    Rig rig;
    OneController(rig, 0x00004008);
    Exhausted bus(rig.events);
    bus.machine = rig.bus.machine;
    const CheckResult result = RunCheck(bus, rig.registry);
    EXPECT_EQ(result.outcome, Outcome::kCutShort);
    EXPECT_EQ(ExitCodeOf(kCheckExitCodes, result.outcome), 1);
}

// Nor from the steps it had seen before memory ran out: what it did not
// reach could be untuned too, and a 4 would be a guess.
TEST(Check, ThatRunsOutOfMemoryAfterAnUntunedStepAnswersNothing) {
    // At 1:1's header read, after 1:0's untuned cache line was held.
    class ExhaustedAtTheSecond : public FakeBus {
    public:
        using FakeBus::FakeBus;
        void ConfigIn8(uint32_t b, uint32_t d, uint32_t f, uint32_t o, uint8_t* v) override {
            if (b == 1 && d == 1) throw std::bad_alloc();
            FakeBus::ConfigIn8(b, d, f, o, v);
        }
    };
    Rig rig;
    BuildTwoControllers(rig);
    ExhaustedAtTheSecond bus(rig.events);
    bus.machine = rig.bus.machine;
    const CheckResult result = RunCheck(bus, rig.registry);
    ASSERT_TRUE(WouldChange(result.record));
    EXPECT_EQ(result.outcome, Outcome::kCutShort);
    EXPECT_EQ(ExitCodeOf(kCheckExitCodes, result.outcome), 1);
    EXPECT_EQ(CheckReport(result.outcome, result.record, CheckFormat::kText),
              "Answer: not checked: the check could not be made.\n");
}

// -- the answer, for people and for programs

CheckRecord AllVerdicts() {
    CheckRecord record;
    record.revision = REV_2;
    record.bridges = {{2, 0}};
    CheckStep cacheLine{CheckStep::Kind::kConfig, 0x0C, 0, 0x00004001, 0x00004008};
    CheckStep stocr{CheckStep::Kind::kWindow, 0x30, 0xF7D00030, 0, std::nullopt};
    CheckStep notWritten{CheckStep::Kind::kWindowNotWritten, 0x30, 0, 0, std::nullopt};
    CheckStep tunedLine{CheckStep::Kind::kConfig, 0x0C, 0, 0x00002001, 0x00002001};
    CheckStep tunedStocr{CheckStep::Kind::kWindow, 0x30, 0xF7C00030, 0, 0u};
    record.controllers = {{3, 0, 0x12343B7D, {cacheLine, stocr}},
                          {3, 1, 0x12353B7D, {tunedLine, tunedStocr}},
                          {3, 2, 0x12363B7D, {notWritten}},
                          {3, 3, 0x12373B7D, {}}};
    record.stop = CheckStop{4, 7, 0x9ABC1B2C};
    return record;
}

TEST(CheckReport, TellsPeopleEachControllerAndStepThenTheAnswer) {
    EXPECT_EQ(CheckReport(Outcome::kWouldChange, AllVerdicts(), CheckFormat::kText),
              "Detected Quorlink ASIC rev 2\n"
              "Quorlink Interface found at PCI bus 2 device 0\n"
              "TESK device 0x12343b7d found at PCI bus 3 device 0: cache line size reads "
              "00004008: not tuned (a run writes 00004001)\n"
              "TESK device 0x12343b7d found at PCI bus 3 device 0: STOCR at f7d00030: not "
              "readable here (a run writes 00000000; it does not count)\n"
              "TESK device 0x12353b7d found at PCI bus 3 device 1: cache line size reads "
              "00002001: tuned\n"
              "TESK device 0x12353b7d found at PCI bus 3 device 1: STOCR at f7c00030 reads "
              "00000000: tuned\n"
              "TESK device 0x12363b7d found at PCI bus 3 device 2: STOCR: not written by a run "
              "(no window that a 32-bit write may reach)\n"
              "TESK device 0x12373b7d found at PCI bus 3 device 3: no tuning step applies "
              "(switched off in the settings)\n"
              "Detected incompatible device 0x9abc1b2c at PCI bus 4 device 7: a run stops there "
              "and tunes nothing after it\n"
              "Answer: a run now would change something: 1 step is not tuned.\n");

    CheckRecord none;
    EXPECT_EQ(CheckReport(Outcome::kRan, none, CheckFormat::kText),
              "Quorlink Interface not found\n"
              "Answer: a run now would change nothing (no Quorlink bridge).\n");
    CheckRecord unread = AllVerdicts();
    unread.controllers.erase(unread.controllers.begin() + 1, unread.controllers.end());
    unread.controllers[0].steps[0].now = 0x00004001;
    unread.stop.reset();
    const std::string text = CheckReport(Outcome::kRan, unread, CheckFormat::kText);
    EXPECT_EQ(text.substr(text.rfind("Answer: ")),
              "Answer: a run now would change nothing; 1 register could not be read here and "
              "did not count.\n");
}

TEST(CheckReport, GivesProgramsOneObjectWithTheSameVerdicts) {
    const std::string version = QUORLINK_VERSION_TEXT;  // "1.11", as every version string
    EXPECT_EQ(CheckReport(Outcome::kWouldChange, AllVerdicts(), CheckFormat::kJson),
              "{\"version\": \"" + version +
                  "\", \"outcome\": \"would change\", \"exit\": 4, \"revision\": \"2\", "
                  "\"untuned\": 1, \"bridges\": [{\"bus\": 2, \"device\": 0}], \"controllers\": ["
                  "{\"bus\": 3, \"device\": 0, \"id\": \"0x12343b7d\", \"tuned\": false, "
                  "\"steps\": [{\"step\": \"cache line size\", \"verdict\": \"not tuned\", "
                  "\"now\": \"0x00004008\", \"write\": \"0x00004001\"}, {\"step\": \"STOCR\", "
                  "\"verdict\": \"not readable\", \"address\": \"0xf7d00030\", \"now\": null, "
                  "\"write\": \"0x00000000\"}]}, "
                  "{\"bus\": 3, \"device\": 1, \"id\": \"0x12353b7d\", \"tuned\": true, "
                  "\"steps\": [{\"step\": \"cache line size\", \"verdict\": \"tuned\", "
                  "\"now\": \"0x00002001\", \"write\": \"0x00002001\"}, {\"step\": \"STOCR\", "
                  "\"verdict\": \"tuned\", \"address\": \"0xf7c00030\", \"now\": \"0x00000000\", "
                  "\"write\": \"0x00000000\"}]}, "
                  "{\"bus\": 3, \"device\": 2, \"id\": \"0x12363b7d\", \"tuned\": true, "
                  "\"steps\": [{\"step\": \"STOCR\", \"verdict\": \"not written by a run\"}]}, "
                  "{\"bus\": 3, \"device\": 3, \"id\": \"0x12373b7d\", \"tuned\": true, "
                  "\"steps\": []}], \"strayWrites\": [], "
                  "\"stop\": {\"bus\": 4, \"device\": 7, \"id\": \"0x9abc1b2c\"}}\n");
    EXPECT_EQ(CheckReport(Outcome::kRan, CheckRecord(), CheckFormat::kJson),
              "{\"version\": \"" + version +
                  "\", \"outcome\": \"nothing to change\", \"exit\": 0, \"revision\": null, "
                  "\"untuned\": 0, \"bridges\": [], \"controllers\": [], \"strayWrites\": [], "
                  "\"stop\": null}\n");
}

// A start that did not check says so, and never as an answer of 0 or 4.
TEST(CheckReport, SaysWhenNothingWasChecked) {
    struct Case {
        Outcome outcome;
        const char* text;
        const char* json;
    };
    for (const Case& c :
         {Case{Outcome::kBusy, "Answer: not checked: a run is busy.\n", "\"busy\", \"exit\": 3}"},
          Case{Outcome::kCannotRun, "Answer: not checked: the check could not be made.\n",
               "\"not checked\", \"exit\": 1}"},
          Case{Outcome::kNoLibrary, "Answer: not checked: the check could not be made.\n",
               "\"not checked\", \"exit\": 1}"},
          Case{Outcome::kCutShort, "Answer: not checked: the check could not be made.\n",
               "\"not checked\", \"exit\": 1}"}}) {
        SCOPED_TRACE(c.text);
        // Whatever a record might hold, it is not told.
        EXPECT_EQ(CheckReport(c.outcome, AllVerdicts(), CheckFormat::kText), c.text);
        const std::string json = CheckReport(c.outcome, AllVerdicts(), CheckFormat::kJson);
        EXPECT_NE(json.find(std::string("\"outcome\": ") + c.json + "\n"), std::string::npos)
            << json;
    }
}

// A write that names no controller found (none in a sound run) is told,
// and counts unless it is seen to change nothing: never a quiet success.
TEST(CheckReport, TellsAndCountsAWriteOfNoControllerFound) {
    CheckRecord record;
    record.revision = REV_2A;
    record.strayWrites = {{CheckStep::Kind::kWindow, 0, 0x30, 0, std::nullopt}};
    EXPECT_TRUE(WouldChange(record));
    const std::string json = CheckReport(Outcome::kWouldChange, record, CheckFormat::kJson);
    EXPECT_NE(json.find("\"revision\": \"2A\", \"untuned\": 1,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"strayWrites\": [{\"step\": \"memory word\", \"verdict\": \"not "
                        "readable\", \"address\": \"0x00000030\", \"now\": null"),
              std::string::npos)
        << json;
    EXPECT_NE(CheckReport(Outcome::kWouldChange, record, CheckFormat::kText)
                  .find("A write of no controller found: memory word at 00000030: not readable "
                        "here"),
              std::string::npos);
    // The answer's count is the object's, the stray write among the steps.
    CheckRecord both = AllVerdicts();
    both.strayWrites = record.strayWrites;
    const std::string text = CheckReport(Outcome::kWouldChange, both, CheckFormat::kText);
    EXPECT_EQ(text.substr(text.rfind("Answer: ")),
              "Answer: a run now would change something: 2 steps are not tuned.\n");
    EXPECT_NE(CheckReport(Outcome::kWouldChange, both, CheckFormat::kJson).find("\"untuned\": 2,"),
              std::string::npos);
    record.strayWrites[0].now = 0;
    EXPECT_FALSE(WouldChange(record));
}

}  // namespace
