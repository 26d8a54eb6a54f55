// QuorlinkCheck.exe's course, natively over fakes: its arguments, the
// machine's mutex before the library and the library before the bus, the
// answer on standard output, each refusal on standard error, never a box;
// and its exit code for each way it ends.
#include <gtest/gtest.h>

#include <string>

#include "fakes.h"
#include "front/windows/check_verb.h"
#include "platform/quorlinku_binding.h"

namespace {

using Action = CheckArguments::Action;

struct Parsed {
    std::vector<std::string> arguments;
    Action action;
    CheckFormat format;
    std::string problem;
};

class CheckArgumentForms : public ::testing::TestWithParam<Parsed> {};

TEST_P(CheckArgumentForms, AskForWhatTheySay) {
    const CheckArguments parsed = ParseCheckArguments(GetParam().arguments);
    EXPECT_EQ(parsed.action, GetParam().action);
    EXPECT_EQ(parsed.problem, GetParam().problem);
    if (parsed.action == Action::kCheck) {
        EXPECT_EQ(parsed.format, GetParam().format);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckArgumentForms,
    ::testing::Values(
        Parsed{{}, Action::kCheck, CheckFormat::kText, ""},
        Parsed{{"--json"}, Action::kCheck, CheckFormat::kJson, ""},
        Parsed{{"--help"}, Action::kHelp, CheckFormat::kText, ""},
        Parsed{{"/?"}, Action::kHelp, CheckFormat::kText, ""},
        Parsed{{"--json", "--help"}, Action::kHelp, CheckFormat::kJson, ""},
        // Wrong wins over --help: nothing is checked.
        Parsed{{"--help", "--frob"}, Action::kUsage, CheckFormat::kText, "unknown option '--frob'"},
        Parsed{{"/json"}, Action::kUsage, CheckFormat::kText, "unknown option '/json'"},
        Parsed{{"check"}, Action::kUsage, CheckFormat::kText, "unexpected argument 'check'"},
        Parsed{{"--JSON"}, Action::kUsage, CheckFormat::kText, "unknown option '--JSON'"},
        // A lone dash or slash names no option.
        Parsed{{"-"}, Action::kUsage, CheckFormat::kText, "unexpected argument '-'"},
        Parsed{{"/"}, Action::kUsage, CheckFormat::kText, "unexpected argument '/'"},
        // The first thing wrong is the one told.
        Parsed{{"--json", "--frob", "check"},
               Action::kUsage,
               CheckFormat::kJson,
               "unknown option '--frob'"},
        Parsed{{"check", "--frob"},
               Action::kUsage,
               CheckFormat::kText,
               "unexpected argument 'check'"}));

// The mutex and the library as the check meets them, each step in the
// rig's events.
class Mark : public RunMarkPort {
public:
    explicit Mark(Events& events) : m_events(events) {}
    Taken Take(MarkKind kind, std::string*) override {
        m_events.push_back(kind == MarkKind::kReadOnly ? "mark read-only" : "mark for a run");
        return taken;
    }
    void Release() override { m_events.push_back("mark given back"); }
    Taken taken = Taken::kTaken;

private:
    Events& m_events;
};

class Library : public BusLibraryPort {
public:
    explicit Library(Events& events) : m_events(events) { result.status = BindResult::kBound; }
    BindResult Bind() override {
        m_events.push_back("library bound");
        return result;
    }
    BindResult result;

private:
    Events& m_events;
};

struct Ended {
    int exitCode;
    std::string out, errors;
    Events events;
    size_t busAccesses, registryCalls, writes;
};

// The run example's machine: a controller untuned behind a bridge.
Ended CheckOnce(const std::vector<std::string>& arguments,
                RunMarkPort::Taken taken = RunMarkPort::Taken::kTaken,
                BindResult::Status bound = BindResult::kBound) {
    Rig rig;
    rig.Install();
    rig.AddQuorlinkBridge(0, 14, 1, 0);
    rig.bus.AddDevice(1, 0, 0x12343B7D);
    rig.bus.Set32(1, 0, 0x0C, 0x00004008);
    rig.bus.Set32(1, 0, 0x10, 0xE0001008);
    rig.bus.Set32(1, 0, 0x40, 0x00000080);
    rig.bus.traceEvents = true;
    Mark mark(rig.events);
    mark.taken = taken;
    Library library(rig.events);
    if (bound != BindResult::kBound) {
        library.result.status = bound;
        library.result.path = "C:\\Q\\quorlinku.dll";
        library.result.missingFunction = "pciMemoryOut32";
        library.result.failedLoads = {{"C:\\Q\\quorlinku.dll", {2, "File not found."}}};
    }
    std::string out, errors;
    CheckVerbPorts ports{mark,
                         library,
                         rig.bus,
                         rig.registry,
                         [&out](const std::string& text) { out += text; },
                         [&errors](const std::string& text) { errors += text; }};
    const int code = RunCheckVerb(arguments, ports);
    return Ended{code,
                 out,
                 errors,
                 rig.events,
                 rig.bus.accesses.size(),
                 rig.registry.calls.size(),
                 rig.bus.Writes().size() + static_cast<size_t>(rig.file.writes)};
}

TEST(CheckVerb, TakesTheMutexThenTheLibraryThenReadsAndAnswers) {
    const Ended text = CheckOnce({});
    EXPECT_EQ(text.exitCode, 4);
    ASSERT_GE(text.events.size(), 3u);
    EXPECT_EQ(text.events[0], "mark read-only");
    EXPECT_EQ(text.events[1], "library bound");
    EXPECT_EQ(text.events[2], "in32 0:0 0");
    EXPECT_EQ(text.events.back(), "mark given back");
    EXPECT_EQ(text.writes, 0u);
    EXPECT_EQ(text.errors, "");
    EXPECT_NE(text.out.find("TESK device 0x12343b7d found at PCI bus 1 device 0: STOCR at "
                            "e0001030: not readable here"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.substr(text.out.rfind("Answer: ")),
              "Answer: a run now would change something: 1 step is not tuned.\n");

    const Ended json = CheckOnce({"--json"});
    EXPECT_EQ(json.exitCode, 4);
    EXPECT_EQ(json.out.rfind("{\"version\": ", 0), 0u) << json.out;
    EXPECT_NE(json.out.find("\"outcome\": \"would change\", \"exit\": 4,"), std::string::npos);
}

struct Refused {
    const char* name;
    std::vector<std::string> arguments;
    RunMarkPort::Taken taken;
    BindResult::Status bound;
    int exitCode;
    Events events;
    std::string errors;  // begins so
    std::string out;
};

void PrintTo(const Refused& row, std::ostream* out) { *out << row.name; }

class CheckVerbRefused : public ::testing::TestWithParam<Refused> {};

// Nothing read, the mark given back if it was taken, the reason on
// standard error, and an exit code that is never 0 or 4.
TEST_P(CheckVerbRefused, ReadsNothingAndSaysWhy) {
    const Refused& row = GetParam();
    const Ended ended = CheckOnce(row.arguments, row.taken, row.bound);
    EXPECT_EQ(ended.exitCode, row.exitCode);
    EXPECT_EQ(ended.events, row.events);
    EXPECT_EQ(ended.busAccesses, 0u);
    EXPECT_EQ(ended.registryCalls, 0u);
    EXPECT_EQ(ended.errors.rfind(row.errors, 0), 0u) << ended.errors;
    EXPECT_EQ(ended.out, row.out);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CheckVerbRefused,
    ::testing::Values(
        // A run holds the machine: the check waits for no one and loads
        // nothing.
        Refused{"ARunIsBusy",
                {},
                RunMarkPort::Taken::kBusy,
                BindResult::kBound,
                3,
                {"mark read-only"},
                "QuorlinkCheck: a run of the Quorlink Optimization Utility is busy; nothing was "
                "read\n",
                "Answer: not checked: a run is busy.\n"},
        Refused{"NoLibrary",
                {},
                RunMarkPort::Taken::kTaken,
                BindResult::kNoLibrary,
                1,
                {"mark read-only", "library bound", "mark given back"},
                "QuorlinkCheck: The library quorlinku.dll could not be loaded.\n\nC:\\Q\\quorlinku."
                "dll: File not found (error 2)\n",
                "Answer: not checked: the check could not be made.\n"},
        Refused{"LibraryLacksAFunction",
                {"--json"},
                RunMarkPort::Taken::kTaken,
                BindResult::kNoFunction,
                1,
                {"mark read-only", "library bound", "mark given back"},
                "QuorlinkCheck: The function pciMemoryOut32 was not found in the library "
                "C:\\Q\\quorlinku.dll.",
                "{\"version\": \"" QUORLINK_VERSION_TEXT
                "\", \"outcome\": \"not checked\", \"exit\": "
                "1}\n"},
        Refused{"WrongArguments",
                {"--frob"},
                RunMarkPort::Taken::kTaken,
                BindResult::kBound,
                2,
                {},
                "QuorlinkCheck: unknown option '--frob'\nUsage: QuorlinkCheck.exe [--json]\n",
                ""},
        Refused{"Help",
                {"--help"},
                RunMarkPort::Taken::kTaken,
                BindResult::kBound,
                0,
                {},
                "",
                CheckUsageText()}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

TEST(CheckVerb, UsageNamesItsFormAndEveryExitCode) {
    const std::string usage = CheckUsageText();
    EXPECT_EQ(usage.rfind("Usage: QuorlinkCheck.exe [--json]\n", 0), 0u) << usage;
    for (const char* code : {"0 a run", "4 something", "1 the check", "2 a wrong", "3 a run"})
        EXPECT_NE(usage.find(code), std::string::npos) << code;
}

}  // namespace
