// A run that nobody can see (a boot task, a unit) shows no modal box: the
// not-found notice counts as closed without OK, the warning's line and stop
// come as after the box. Everything else is the run with a box answered OK.
// So it is with a start that may not run (a second start, a missing
// library): the same exit code and nothing touched, with a box or without.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>

#include "app/optimizer_app.h"
#include "fakes.h"
#include "front/windows/instance_lock_win32.h"
#include "front/windows/started_app.h"
#include "platform/quorlinku_binding.h"

namespace {

constexpr uint32_t kBridge = 0x6A523B7D;
constexpr uint32_t kMarked = 0x12345678;

struct Seen {
    std::vector<std::string> log;
    std::vector<BusAccess> writes;
    std::vector<std::string> registrySets;
    std::vector<std::string> statuses;
    std::vector<uint32_t> pauses;
    int noticesShown;
    size_t boxes;
};

std::vector<std::string> Sets(const FakeRegistry& registry) {
    std::vector<std::string> sets;
    for (const std::string& call : registry.calls)
        if (call.rfind("set ", 0) == 0) sets.push_back(call);
    return sets;
}

void ExpectSameWrites(const std::vector<BusAccess>& actual,
                      const std::vector<BusAccess>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].kind, expected[i].kind);
        EXPECT_EQ(actual[i].offset, expected[i].offset);
        EXPECT_EQ(actual[i].value, expected[i].value);
    }
}

struct Machine {
    const char* name;
    void (*build)(Rig&);
};

Seen RunOnce(const Machine& machine, bool interactive, bool tickBox) {
    Rig rig;
    machine.build(rig);
    rig.ui.interactive = interactive;
    rig.ui.tickBox = tickBox;
    rig.ui.closeWithOk = true;
    COptimizerApp app(rig.platform);
    app.InitInstance();
    EXPECT_EQ(rig.ui.windowsAlive, 0);
    EXPECT_FALSE(rig.file.open);
    return Seen{rig.LogTexts(),   rig.bus.Writes(),    Sets(rig.registry), rig.ui.statuses,
                rig.sleep.pauses, rig.ui.noticesShown, rig.ui.boxes.size()};
}

void NoBridge(Rig& rig) { rig.Install(); }

// A Quorlink bridge (revision 2) to bus 1, where a marked device comes
// before a controller that would be tuned if the walk went on.
void Incompatible(Rig& rig) {
    rig.Install();
    rig.bus.AddBridge(0, 14, kBridge, 1);
    rig.bus.AddDevice(1, 0, kMarked);
    rig.registry.SetDwordValue(DeviceKey(kMarked), "doCompatibilityCheck", 1);
    rig.bus.AddDevice(1, 1, 0x12343B7D);
    rig.bus.Set32(1, 1, 0x10, 0xE0001000);
    rig.bus.Set32(1, 1, 0x40, 0x80);
}

void Tuned(Rig& rig) {
    rig.Install();
    rig.bus.AddBridge(0, 14, kBridge, 1);
    rig.bus.AddDevice(1, 0, 0x12343B7D);
    rig.bus.Set32(1, 0, 0x0C, 0x00004008);
    rig.bus.Set32(1, 0, 0x10, 0xE0001008);
    rig.bus.Set32(1, 0, 0x40, 0x80);
}

class Unattended : public ::testing::TestWithParam<Machine> {};

TEST_P(Unattended, ShowsNoBoxAndIsOtherwiseTheRunAnsweredWithOk) {
    // Answered with OK, the box not ticked: the flag is left as it is.
    const Seen seen = RunOnce(GetParam(), true, false);
    const Seen unseen = RunOnce(GetParam(), false, false);

    EXPECT_EQ(unseen.noticesShown, 0);
    EXPECT_EQ(unseen.boxes, 0u);
    EXPECT_EQ(unseen.log, seen.log);
    EXPECT_EQ(unseen.registrySets, seen.registrySets);
    EXPECT_EQ(unseen.statuses, seen.statuses);
    EXPECT_EQ(unseen.pauses, seen.pauses);
    ExpectSameWrites(unseen.writes, seen.writes);
}

INSTANTIATE_TEST_SUITE_P(Machines, Unattended,
                         ::testing::Values(Machine{"NoBridge", NoBridge},
                                           Machine{"Incompatible", Incompatible},
                                           Machine{"Tuned", Tuned}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Unattended, TheBoxesWouldHaveShownOnADesktop) {
    EXPECT_EQ(RunOnce(Machine{"NoBridge", NoBridge}, true, false).noticesShown, 1);
    EXPECT_EQ(RunOnce(Machine{"Incompatible", Incompatible}, true, false).boxes, 1u);
}

TEST(Unattended, TheWarningStillStopsTheWalk) {
    const Seen unseen = RunOnce(Machine{"Incompatible", Incompatible}, false, false);
    EXPECT_EQ(unseen.log, (std::vector<std::string>{
                              "Quorlink Utility starting",
                              "Detected Quorlink ASIC rev 2",
                              "Quorlink Interface found at PCI bus 0 device 14",
                              "Secondary Bus Number: 1",
                              "Detected incompatible device 0x12345678 at PCI bus 1 device 0",
                              "Quorlink Utility exiting",
                          }));
    EXPECT_TRUE(unseen.writes.empty());
}

TEST(Unattended, AnUnseenNoticeNeverSilencesItself) {
    // Whatever the box would have held, nobody ticked it.
    const Seen unseen = RunOnce(Machine{"NoBridge", NoBridge}, false, true);
    EXPECT_TRUE(unseen.registrySets.empty());
    EXPECT_EQ(unseen.log.back(), "Quorlink Utility exiting");
    EXPECT_EQ(RunOnce(Machine{"NoBridge", NoBridge}, true, true).registrySets,
              std::vector<std::string>{"set doNotFoundWarning 0"});
}

// ---- the start before the run: one run at a time, the library bound

class FakeLock : public WaitingRunMarkPort {
public:
    explicit FakeLock(Events& events) : m_events(events) {}
    Taken Take(MarkKind kind, std::string*) override {
        m_events.push_back(kind == MarkKind::kRun ? "lock" : "lock shared");
        boundsAtTake.push_back(boundMs);
        if (throws) throw std::bad_alloc();
        return heldElsewhere ? Taken::kBusy : Taken::kTaken;
    }
    void Release() override { m_events.push_back("release"); }
    void WaitUpTo(uint32_t bound) override {
        if (waitThrows) throw std::bad_alloc();
        boundMs = bound;
    }
    bool heldElsewhere = false;
    bool throws = false;
    bool waitThrows = false;
    uint32_t boundMs = 0;
    // The wait each Take was asked for.
    std::vector<uint32_t> boundsAtTake;

private:
    Events& m_events;
};

class FakeBinding : public BusLibraryPort {
public:
    explicit FakeBinding(Events& events) : m_events(events) { result.status = BindResult::kBound; }
    BindResult Bind() override {
        m_events.push_back("bind");
        if (throws) throw std::bad_alloc();
        return result;
    }
    BindResult result;
    bool throws = false;

private:
    Events& m_events;
};

BindResult Failed(BindResult::Status status) {
    BindResult result;
    result.status = status;
    if (status == BindResult::kNoFunction) {
        result.path = "C:\\Q\\quorlinku.dll";
        result.missingFunction = "pciMemoryOut32";
    }
    if (status == BindResult::kNoLibrary)
        result.failedLoads = {{"C:\\Q\\quorlinku.dll", {2, "The system cannot find the file."}}};
    if (status == BindResult::kUnsafeSearch) result.searchError = {5, "Access is denied."};
    return result;
}

struct Refusal {
    const char* name;
    bool heldElsewhere;
    BindResult::Status bound;
    int exitCode;
    uint32_t style;
    bool bindAsked;
};

struct Started {
    BOOL result;
    int exitCode;
    Events events;
    std::vector<FakeUi::Box> boxes;
    size_t busAccesses, registryCalls, windowsMade, noticesMade, pauses;
};

Started StartOnce(bool heldElsewhere, BindResult::Status bound, bool interactive) {
    Rig rig;
    Tuned(rig);
    rig.ui.interactive = interactive;
    FakeLock lock(rig.events);
    lock.heldElsewhere = heldElsewhere;
    FakeBinding binding(rig.events);
    if (bound != BindResult::kBound) binding.result = Failed(bound);
    CStartedOptimizerApp app(rig.platform, lock, binding);
    const BOOL result = app.InitInstance();
    return Started{result,
                   app.ExitInstance(),
                   rig.events,
                   rig.ui.boxes,
                   rig.bus.accesses.size(),
                   rig.registry.calls.size(),
                   rig.ui.lastWindow != nullptr ? 1u : 0u,
                   static_cast<size_t>(rig.ui.noticesMade),
                   rig.sleep.pauses.size()};
}

class RefusedStart : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedStart, TouchesNothingAndSaysWhyOnlyWhereItCanBeSeen) {
    const Refusal& c = GetParam();
    for (const bool interactive : {true, false}) {
        SCOPED_TRACE(interactive ? "on a desktop" : "unseen");
        const Started started = StartOnce(c.heldElsewhere, c.bound, interactive);
        EXPECT_EQ(started.result, FALSE);
        EXPECT_EQ(started.exitCode, c.exitCode);
        // No window, bus, registry, log, clock or pause: the machine as it was.
        EXPECT_EQ(started.busAccesses, 0u);
        EXPECT_EQ(started.registryCalls, 0u);
        EXPECT_EQ(started.windowsMade, 0u);
        EXPECT_EQ(started.noticesMade, 0u);
        EXPECT_EQ(started.pauses, 0u);
        // A mark taken is given back once the start has said why.
        Events expected = {"lock"};
        if (c.bindAsked) expected.push_back("bind");
        if (interactive) expected.push_back("box Quorlink Optimization Utility");
        if (!c.heldElsewhere) expected.push_back("release");
        EXPECT_EQ(started.events, expected);

        ASSERT_EQ(started.boxes.size(), interactive ? 1u : 0u);
        if (!interactive) continue;
        const FakeUi::Box& box = started.boxes[0];
        EXPECT_FALSE(box.owned);
        EXPECT_EQ(box.caption, "Quorlink Optimization Utility");
        EXPECT_EQ(box.style, c.style);
        EXPECT_EQ(box.text, c.heldElsewhere ? std::string(QL_ALREADY_RUNNING)
                                            : QuorlinkuBindFailureText(Failed(c.bound)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, RefusedStart,
    ::testing::Values(
        // The second start: not even the library is loaded.
        Refusal{"AnotherRunHoldsTheMachine", true, BindResult::kBound, 3, kAlreadyRunningBoxStyle,
                false},
        // Held elsewhere and no library: the run that holds it matters first.
        Refusal{"AnotherRunAndNoLibrary", true, BindResult::kNoLibrary, 3, kAlreadyRunningBoxStyle,
                false},
        Refusal{"NoLibrary", false, BindResult::kNoLibrary, 2, kLibraryBoxStyle, true},
        Refusal{"LibraryLacksAFunction", false, BindResult::kNoFunction, 2, kLibraryBoxStyle, true},
        Refusal{"CurrentDirectoryStaysInTheSearch", false, BindResult::kUnsafeSearch, 2,
                kLibraryBoxStyle, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsStart, RunsWhenTheMachineIsFreeAndTheLibraryBound) {
    for (const bool interactive : {true, false}) {
        SCOPED_TRACE(interactive ? "on a desktop" : "unseen");
        const Started started = StartOnce(false, BindResult::kBound, interactive);
        EXPECT_EQ(started.result, FALSE);
        EXPECT_EQ(started.exitCode, 0);
        EXPECT_TRUE(started.boxes.empty());
        // The mark, then the library, then the run's first step.
        ASSERT_GE(started.events.size(), 3u);
        EXPECT_EQ(started.events[0], "lock");
        EXPECT_EQ(started.events[1], "bind");
        EXPECT_EQ(std::count(started.events.begin(), started.events.end(), "lock"), 1);
        EXPECT_EQ(std::count(started.events.begin(), started.events.end(), "bind"), 1);
        // Given back once the run is over, after its last access.
        EXPECT_EQ(started.events.back(), "release");
        EXPECT_EQ(std::count(started.events.begin(), started.events.end(), "release"), 1);
        // The whole run: the controller was tuned.
        EXPECT_EQ(std::count(started.events.begin(), started.events.end(), "mem32 e0001030 = 0"),
                  1);
        EXPECT_EQ(started.windowsMade, 1u);
    }
}

// The Windows mark is one for the whole machine: a mutex in the Global
// namespace (a name without it, or in the Local one, is one per session,
// and the boot task in session 0 and an administrator's start would both
// run), and a plain name there (another backslash names no object at all,
// and no start could ever take the mark).
TEST(WindowsStart, TheWindowsMarkIsOneForTheWholeMachine) {
    const std::wstring name = CInstanceLockWin32::kMutexName;
    const std::wstring global = L"Global\\";
    ASSERT_GT(name.size(), global.size());
    EXPECT_EQ(name.compare(0, global.size(), global), 0);
    EXPECT_EQ(name.find(L'\\', global.size()), std::wstring::npos);
}

// A start that nobody watches (the boot task) waits for a mark that another
// run or a check holds, so that the boot's run is not lost to it; on a
// desktop the box says at once that another run is busy. Asked for before
// the mark, whether the mark is free or not.
TEST(WindowsStart, OnlyAStartThatNobodyWatchesWaitsForTheMark) {
    for (const bool heldElsewhere : {false, true}) {
        for (const bool interactive : {true, false}) {
            SCOPED_TRACE(std::string(interactive ? "on a desktop" : "unseen") +
                         (heldElsewhere ? ", held elsewhere" : ", free"));
            Rig rig;
            Tuned(rig);
            rig.ui.interactive = interactive;
            FakeLock lock(rig.events);
            lock.boundMs = 7;  // whatever it held before: the start says
            lock.heldElsewhere = heldElsewhere;
            FakeBinding binding(rig.events);
            CStartedOptimizerApp app(rig.platform, lock, binding);
            app.InitInstance();
            EXPECT_EQ(lock.boundsAtTake,
                      std::vector<uint32_t>{interactive ? 0u : kUnattendedMarkWaitMs});
            EXPECT_EQ(app.ExitInstance(), heldElsewhere ? 3 : 0);
        }
    }
}

// Memory that runs out before the run (the mark taken, the library bound)
// ends the start as a failure, never as a success, and touches nothing.
TEST(WindowsStart, AStartCutShortBeforeTheRunIsNoSuccess) {
    for (const bool inLock : {true, false}) {
        SCOPED_TRACE(inLock ? "taking the mark" : "binding the library");
        Rig rig;
        Tuned(rig);
        FakeLock lock(rig.events);
        lock.throws = inLock;
        FakeBinding binding(rig.events);
        binding.throws = !inLock;
        CStartedOptimizerApp app(rig.platform, lock, binding);
        EXPECT_EQ(app.InitInstance(), FALSE);
        EXPECT_EQ(app.ExitInstance(), inLock ? 1 : 2);
        EXPECT_EQ(rig.events, inLock ? Events{"lock"} : (Events{"lock", "bind", "release"}));
        EXPECT_TRUE(rig.bus.accesses.empty());
        EXPECT_TRUE(rig.registry.calls.empty());
        EXPECT_EQ(rig.ui.lastWindow, nullptr);
    }
}

// What escapes the start altogether goes to the entry, which answers with
// the application's exit code as it stands: a start that did not run, never
// a success.
TEST(WindowsStart, AStartThatThrowsOutOfItsEntryIsNoSuccess) {
    Rig rig;
    Tuned(rig);
    FakeLock lock(rig.events);
    lock.waitThrows = true;
    FakeBinding binding(rig.events);
    CStartedOptimizerApp app(rig.platform, lock, binding);
    EXPECT_THROW(app.InitInstance(), std::bad_alloc);
    EXPECT_EQ(app.ExitInstance(), 1);
    EXPECT_TRUE(rig.events.empty());
    EXPECT_TRUE(rig.bus.accesses.empty());
    EXPECT_TRUE(rig.registry.calls.empty());
}

TEST(WindowsStart, AStartedRunIsTheRunItself) {
    // Past the start, the run is the plain run's to the byte.
    const Seen plain = RunOnce(Machine{"Tuned", Tuned}, false, false);
    Rig rig;
    Tuned(rig);
    rig.ui.interactive = false;
    FakeLock lock(rig.events);
    FakeBinding binding(rig.events);
    CStartedOptimizerApp app(rig.platform, lock, binding);
    app.InitInstance();
    EXPECT_EQ(rig.LogTexts(), plain.log);
    ASSERT_FALSE(plain.writes.empty());
    ExpectSameWrites(rig.bus.Writes(), plain.writes);
    EXPECT_EQ(Sets(rig.registry), plain.registrySets);
}

class FakeOutcomes : public OutcomeReportPort {
public:
    void Report(const OutcomeReport& report) override { reports.push_back(report); }
    std::vector<OutcomeReport> reports;
};

struct Reported {
    const char* name;
    bool heldElsewhere;
    BindResult::Status bound;
    ReportKind kind;
};

void PrintTo(const Reported& row, std::ostream* out) { *out << row.name; }

class WindowsStartReports : public ::testing::TestWithParam<Reported> {};

// Every start, desktop or unattended, reports its end once, after its mark
// is back: a run with its log's lines as the file holds them, a refusal with
// why (the box's text even where no box can show) and no log.
TEST_P(WindowsStartReports, ItsEndOnceWithoutABoxToo) {
    const Reported& row = GetParam();
    for (const bool interactive : {true, false}) {
        SCOPED_TRACE(interactive ? "on a desktop" : "unseen");
        Rig rig;
        Tuned(rig);
        rig.ui.interactive = interactive;
        FakeLock lock(rig.events);
        lock.heldElsewhere = row.heldElsewhere;
        FakeBinding binding(rig.events);
        if (row.bound != BindResult::kBound) binding.result = Failed(row.bound);
        FakeOutcomes outcomes;
        CStartedOptimizerApp app(rig.platform, lock, binding, &outcomes);
        app.InitInstance();
        ASSERT_EQ(outcomes.reports.size(), 1u);
        const OutcomeReport& report = outcomes.reports[0];
        EXPECT_EQ(report.kind, row.kind);
        if (row.kind == ReportKind::kTuned) {
            EXPECT_TRUE(report.ran);
            EXPECT_EQ(report.fields, std::vector<std::string>{"1"});
            std::string file;
            for (const std::string& line : report.log) file += line + "\r\n";
            EXPECT_EQ(file, rig.file.bytes);
            EXPECT_EQ(report.log.size(), rig.LogTexts().size());
        } else {
            EXPECT_FALSE(report.ran);
            EXPECT_TRUE(report.log.empty());
        }
        if (row.kind == ReportKind::kNoLibrary) {
            EXPECT_EQ(report.fields,
                      std::vector<std::string>{QuorlinkuBindFailureText(Failed(row.bound))});
        }
        if (row.kind == ReportKind::kBusy) {
            EXPECT_TRUE(report.fields.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, WindowsStartReports,
    ::testing::Values(
        Reported{"Tuned", false, BindResult::kBound, ReportKind::kTuned},
        Reported{"AnotherRunHoldsTheMachine", true, BindResult::kBound, ReportKind::kBusy},
        Reported{"NoLibrary", false, BindResult::kNoLibrary, ReportKind::kNoLibrary},
        Reported{"LibraryLacksAFunction", false, BindResult::kNoFunction, ReportKind::kNoLibrary}),
    [](const auto& info) { return std::string(info.param.name); });

// Memory that ran out before the run (taking the mark): told as a start
// that could not run, never as a success.
TEST(WindowsStartReports, AStartCutShortBeforeTheRunIsReportedAsSuch) {
    Rig rig;
    Tuned(rig);
    FakeLock lock(rig.events);
    lock.throws = true;
    FakeBinding binding(rig.events);
    FakeOutcomes outcomes;
    CStartedOptimizerApp app(rig.platform, lock, binding, &outcomes);
    app.InitInstance();
    ASSERT_EQ(outcomes.reports.size(), 1u);
    EXPECT_EQ(outcomes.reports[0].kind, ReportKind::kCannotRun);
    EXPECT_EQ(app.ExitInstance(), 1);
}

}  // namespace
