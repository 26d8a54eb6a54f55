// The one list of outcomes and the report made of a start's end: which
// outcome a start's end is, its fields, its summary line and the inserts of
// its event.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/outcome_report.h"
#include "front/linux/exit_codes.h"
#include "front/windows/exit_codes.h"

namespace {

const char* const kLine = "[05 March 2001 14:07:09] Quorlink Utility starting";

RunAccount Found(bool bridge, uint32_t tuned) {
    RunAccount account;
    account.bridgeFound = bridge;
    account.controllersTuned = tuned;
    account.log = {kLine};
    return account;
}

struct ReportCase {
    const char* name;
    Outcome outcome;
    std::string why;
    RunAccount account;
    ReportKind kind;
    std::vector<std::string> fields;
    std::string summary;
};

void PrintTo(const ReportCase& row, std::ostream* out) { *out << row.name; }

RunAccount Stopped() {
    RunAccount account = Found(true, 1);
    account.stop = RunAccount::Stop{0x9ABC1234, 3, 7};
    return account;
}

RunAccount Refused() {
    RunAccount account = Found(true, 1);
    account.writesRefused = 3;
    account.writesNotPermitted = 2;
    return account;
}

class ReportOfAStart : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportOfAStart, NamesItsOutcomeWithItsFieldsAndTheRunsLog) {
    const ReportCase& row = GetParam();
    const std::optional<OutcomeReport> report = ReportOf(row.outcome, row.why, row.account);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->kind, row.kind);
    EXPECT_EQ(report->fields, row.fields);
    EXPECT_EQ(report->log, row.account.log);
    EXPECT_EQ(SummaryOf(*report), row.summary);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ReportOfAStart,
    ::testing::Values(
        ReportCase{"Tuned",
                   Outcome::kRan,
                   "",
                   Found(true, 2),
                   ReportKind::kTuned,
                   {"2"},
                   "2 TESK controller(s) tuned"},
        // A bridge with no controller behind it: tuned, none.
        ReportCase{"BridgeWithoutControllers",
                   Outcome::kRan,
                   "",
                   Found(true, 0),
                   ReportKind::kTuned,
                   {"0"},
                   "0 TESK controller(s) tuned"},
        ReportCase{"NoBridge",
                   Outcome::kRan,
                   "",
                   Found(false, 0),
                   ReportKind::kNoBridge,
                   {},
                   "no Quorlink interface found: nothing tuned"},
        ReportCase{"CompatibilityStop",
                   Outcome::kRan,
                   "",
                   Stopped(),
                   ReportKind::kCompatibilityStop,
                   {"0x9abc1234", "3", "7", "1"},
                   "stopped at incompatible device 0x9abc1234 at PCI bus 3 device 7: nothing "
                   "after it tuned, 1 TESK controller(s) before it"},
        // The outcome says the run's writes did not land, whatever it found.
        ReportCase{"WritesRefused",
                   Outcome::kWritesRefused,
                   "",
                   Refused(),
                   ReportKind::kWritesRefused,
                   {"3", "2", "1"},
                   "3 write(s) did not land, 2 of them not permitted (a kernel in lockdown): 1 "
                   "TESK controller(s) tuned in full"},
        ReportCase{"CutShort",
                   Outcome::kCutShort,
                   "",
                   Found(true, 0),
                   ReportKind::kCutShort,
                   {},
                   "the run was cut short (memory ran out): not every controller may be tuned"},
        // A refusal's reason goes to the event; on Linux its line said it.
        ReportCase{"CannotRun",
                   Outcome::kCannotRun,
                   "no rights",
                   RunAccount{},
                   ReportKind::kCannotRun,
                   {"no rights"},
                   "not run to its end: see the lines above"},
        ReportCase{"NoLibrary",
                   Outcome::kNoLibrary,
                   "The library quorlinku.dll could not be loaded.",
                   RunAccount{},
                   ReportKind::kNoLibrary,
                   {"The library quorlinku.dll could not be loaded."},
                   "quorlinku.dll could not be bound: nothing was touched"},
        ReportCase{"Busy",
                   Outcome::kBusy,
                   "",
                   RunAccount{},
                   ReportKind::kBusy,
                   {},
                   "another run was busy: nothing was touched"}),
    [](const auto& info) { return std::string(info.param.name); });

// A wrong command line is no start: nothing to report.
TEST(ReportOf, AnOutcomeWithoutARowIsNotReported) {
    EXPECT_FALSE(ReportOf(Outcome::kUsage, "", RunAccount{}).has_value());
}

// The list's facts: each kind once, each event ID once, as many fields as
// its report has, and no outcome passes for a success that is none.
TEST(OutcomeList, EachOutcomeItsOwnIdAndASeverityThatFitsItsExitCode) {
    std::set<uint32_t> ids;
    std::set<ReportKind> kinds;
    for (const OutcomeRow& row : kOutcomeRows) {
        SCOPED_TRACE(row.eventId);
        EXPECT_TRUE(ids.insert(row.eventId).second);
        EXPECT_TRUE(kinds.insert(row.kind).second);
        EXPECT_EQ(&RowOf(row.kind), &row);
        EXPECT_LE(row.fields, kEventFieldInserts);
        // Anything but a code 0 on both programs is an error or a warning;
        // only a run that tuned what it found is information.
        const bool success = ExitCodeOf(kWindowsExitCodes, row.outcome) == 0 &&
                             ExitCodeOf(kLinuxExitCodes, row.outcome) == 0;
        if (!success) {
            EXPECT_NE(row.severity, Severity::kInformation);
        }
        EXPECT_EQ(row.severity == Severity::kInformation, row.kind == ReportKind::kTuned);
    }
    // The outcomes of a start each have their row (kRan's three among them).
    for (const Outcome outcome : {Outcome::kRan, Outcome::kCutShort, Outcome::kCannotRun,
                                  Outcome::kNoLibrary, Outcome::kBusy, Outcome::kWritesRefused}) {
        const std::optional<OutcomeReport> report = ReportOf(outcome, "why", Refused());
        ASSERT_TRUE(report.has_value()) << static_cast<int>(outcome);
        EXPECT_EQ(RowOf(report->kind).outcome, outcome);
        EXPECT_EQ(report->fields.size(), RowOf(report->kind).fields);
    }
    for (const RunAccount& account : {Found(true, 1), Found(false, 0), Stopped()}) {
        const std::optional<OutcomeReport> report = ReportOf(Outcome::kRan, "", account);
        EXPECT_EQ(report->fields.size(), RowOf(report->kind).fields);
    }
    // A run whose writes did not land ends with a code of its own on Linux.
    EXPECT_EQ(ExitCodeOf(kLinuxExitCodes, Outcome::kWritesRefused), 4);
}

// The cells of a markdown table line "| a | b |"; none for another line.
std::vector<std::string> TableCells(const std::string& line) {
    std::vector<std::string> cells;
    if (line.size() < 2 || line.front() != '|' || line.back() != '|') return cells;
    std::istringstream in(line.substr(1, line.size() - 2));
    for (std::string cell; std::getline(in, cell, '|');) {
        const size_t first = cell.find_first_not_of(' ');
        cells.push_back(first == std::string::npos
                            ? std::string()
                            : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
    }
    return cells;
}

const char* TypeName(Severity severity) {
    switch (severity) {
        case Severity::kInformation: return "Information";
        case Severity::kWarning: return "Warning";
        case Severity::kError: return "Error";
    }
    return "?";
}

// The event table of docs/windows.md is what administrators filter and
// alert on: each row is its outcome's ID, type and exit code as the list
// has them, and every outcome the Windows program can end with has exactly
// one row.
TEST(EventTable, EachRowOfTheWindowsPageIsItsOutcomesIdTypeAndExitCode) {
    std::ifstream page(std::string(QUORLINK_SOURCE_DIR) + "/docs/windows.md");
    std::vector<std::string> lines;
    for (std::string line; std::getline(page, line);) lines.push_back(line);
    const std::vector<std::string> head = {"event ID", "type", "outcome", "exit code",
                                           "strings 1 to 4"};
    size_t at = 0;
    while (at < lines.size() && TableCells(lines[at]) != head) ++at;
    ASSERT_LT(at, lines.size()) << "docs/windows.md has no table headed | event ID | type | ...";

    std::set<uint32_t> documented;
    for (size_t i = at + 2; i < lines.size() && !TableCells(lines[i]).empty(); ++i) {
        const std::vector<std::string> cells = TableCells(lines[i]);
        SCOPED_TRACE(lines[i]);
        ASSERT_EQ(cells.size(), head.size());
        const OutcomeRow* row = nullptr;
        for (const OutcomeRow& candidate : kOutcomeRows)
            if (std::to_string(candidate.eventId) == cells[0]) row = &candidate;
        ASSERT_NE(row, nullptr) << "no outcome has this ID";
        EXPECT_TRUE(documented.insert(row->eventId).second) << "a second row of this ID";
        EXPECT_EQ(cells[1], TypeName(row->severity));
        EXPECT_EQ(cells[3], std::to_string(ExitCodeOf(kWindowsExitCodes, row->outcome)));
    }
    for (const OutcomeRow& row : kOutcomeRows) {
        bool windows = false;
        for (const ExitCode& code : kWindowsExitCodes)
            windows = windows || code.outcome == row.outcome;
        EXPECT_EQ(documented.count(row.eventId), windows ? 1u : 0u) << row.eventId;
    }
}

OutcomeReport WithLines(size_t count, size_t length) {
    OutcomeReport report = *ReportOf(Outcome::kRan, "", Found(true, 2));
    report.log.clear();
    for (size_t i = 0; i < count; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        report.log.push_back(line + std::string(length - line.size(), 'x'));
    }
    return report;
}

TEST(EventInserts, FieldsThenOneLogLineAnInsertEachWithItsLineEnd) {
    OutcomeReport report = *ReportOf(Outcome::kRan, "", Stopped());
    report.log = {"a", "b"};
    const std::vector<std::string> inserts = EventInserts(report);
    ASSERT_EQ(inserts.size(), 99u);
    EXPECT_EQ(std::vector<std::string>(inserts.begin(), inserts.begin() + 6),
              (std::vector<std::string>{"0x9abc1234", "3", "7", "1", "a\r\n", "b\r\n"}));
    for (size_t i = 6; i < inserts.size(); ++i) EXPECT_EQ(inserts[i], "") << i;
    // A row of fewer fields leaves the others empty: the log starts at %5.
    const std::vector<std::string> tuned = EventInserts(WithLines(1, 10));
    EXPECT_EQ(std::vector<std::string>(tuned.begin(), tuned.begin() + 5),
              (std::vector<std::string>{"2", "", "", "", "line 0 xxx\r\n"}));
}

TEST(EventInserts, LinesPastTheLastInsertShareIt) {
    const OutcomeReport report = WithLines(100, 20);
    const std::vector<std::string> inserts = EventInserts(report);
    ASSERT_EQ(inserts.size(), 99u);
    EXPECT_EQ(inserts[4], report.log[0] + "\r\n");
    EXPECT_EQ(inserts[97], report.log[93] + "\r\n");
    std::string rest;
    for (size_t i = 94; i < 100; ++i) rest += report.log[i] + "\r\n";
    EXPECT_EQ(inserts[98], rest);
}

TEST(EventInserts, HoldTheLogWithinItsBoundAndSayWhatWasLeftOut) {
    // 300 lines of 102 characters with their line ends, the last one longer:
    // to the bound exactly, all of it; one character more, and the last line
    // goes, with a line that says so.
    for (const size_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        OutcomeReport report = WithLines(300, 100);
        report.log.back() += std::string(kEventLogBudget - 300 * 102 + extra, 'y');
        const std::vector<std::string> inserts = EventInserts(report);
        size_t total = 0;
        for (size_t i = kEventFieldInserts; i < inserts.size(); ++i) total += inserts[i].size();
        EXPECT_LE(total, kEventLogBudget);
        const std::string& last = inserts.back();
        if (extra == 0) {
            EXPECT_EQ(total, kEventLogBudget);
            EXPECT_EQ(last.substr(last.size() - 3), "y\r\n");
        } else {
            const std::string kept = report.log[298] + "\r\n";
            const std::string note = "(1 more line(s): see quorlink.log)\r\n";
            ASSERT_GE(last.size(), kept.size() + note.size());
            EXPECT_EQ(last.substr(last.size() - note.size() - kept.size()), kept + note);
        }
    }
}

// Wherever the cut falls, the lines kept and the line that says how many
// went stay within the bound, and every line is either there, in order, or
// counted in that line.
TEST(EventInserts, TheKeptLinesAndTheNoteFitTheBoundWhereverTheCutFalls) {
    // 102 characters a line with its end: 312 lines leave 15 of the bound.
    for (const size_t count : {300u, 312u, 313u, 320u, 400u}) {
        SCOPED_TRACE(count);
        const OutcomeReport report = WithLines(count, 100);
        const std::vector<std::string> inserts = EventInserts(report);
        std::string text;
        for (size_t i = kEventFieldInserts; i < inserts.size(); ++i) text += inserts[i];
        EXPECT_LE(text.size(), kEventLogBudget);
        size_t kept = 0;
        size_t at = 0;
        for (; kept < count; ++kept) {
            const std::string line = report.log[kept] + "\r\n";
            if (text.compare(at, line.size(), line) != 0) break;
            at += line.size();
        }
        EXPECT_EQ(text.substr(at), kept == count ? std::string()
                                                 : "(" + std::to_string(count - kept) +
                                                       " more line(s): see quorlink.log)\r\n");
    }
}

}  // namespace
