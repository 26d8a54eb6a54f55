// The paint pacer over a clock the test sets: which changes paint at once,
// which wait for their frame, and that a broken clock never stops painting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/paint_pacer.h"

namespace {

class SetClock : public MonotonicClockPort {
public:
    uint64_t NowMs() override { return now; }
    uint64_t now = 0;
};

enum Cue { kStep, kMove, kMoveToEnd, kStatus, kHandOver, kDisposal, kShown };

// `times` calls of one cue at one clock reading, `paints` of them painting.
struct Calls {
    uint64_t at;
    Cue cue;
    int times;
    int paints;
};

struct PacerCase {
    const char* name;
    std::vector<Calls> calls;
};

constexpr uint32_t kFrame = PaintPacer::kFrameMs;
constexpr int kStanding = static_cast<int>(PaintPacer::kChangesPerStandingFrame);

bool Ask(PaintPacer& pacer, Cue cue) {
    switch (cue) {
        case kStep: return pacer.Stepped();
        case kMove: return pacer.Moved(5, 32);
        case kMoveToEnd: return pacer.Moved(32, 32);
        case kStatus: return pacer.StatusChanged();
        case kHandOver: return pacer.BeforeHandOver();
        case kDisposal: return pacer.BeforeDisposal();
        case kShown: pacer.Painted(); return false;
    }
    return false;
}

class Pacer : public ::testing::TestWithParam<PacerCase> {};

TEST_P(Pacer, PaintsAtMostOncePerFrameAndAtOnceWhenItMatters) {
    SetClock clock;
    PaintPacer pacer(clock);
    int row = 0;
    for (const Calls& calls : GetParam().calls) {
        clock.now = calls.at;
        int paints = 0;
        bool last = false;
        for (int i = 0; i < calls.times; ++i) {
            last = Ask(pacer, calls.cue);
            paints += last ? 1 : 0;
        }
        EXPECT_EQ(paints, calls.paints) << "row " << row << " at " << calls.at << " ms";
        // A change not painted is said to wait; a paint leaves nothing waiting.
        if (calls.cue != kHandOver && calls.cue != kDisposal && calls.cue != kShown) {
            EXPECT_EQ(pacer.Waiting(), !last) << "row " << row;
        }
        ++row;
    }
}

const PacerCase kCases[] = {
    {"FirstChangePaintsEvenAtReadingZero", {{0, kStep, 1, 1}, {1, kStep, 1, 0}}},
    {"AWindowShownInFullStartsTheFirstFrame",
     {{50, kShown, 1, 0}, {51, kMove, 1, 0}, {52, kStep, 1, 0}, {50 + kFrame, kStep, 1, 1}}},
    {"AWindowShownInFullLeavesNothingWaiting",
     {{0, kStep, 1, 1}, {1, kStep, 1, 0}, {2, kShown, 1, 0}, {3, kDisposal, 1, 0}}},
    {"StepsFasterThanTheFramePaintOncePerInterval",
     {{100, kStep, 1, 1},
      {101, kStep, 40, 0},
      {100 + kFrame - 1, kStep, 1, 0},
      {100 + kFrame, kStep, 1, 1},
      {100 + kFrame, kStep, 20, 0},
      {100 + 2 * kFrame - 1, kStep, 3, 0},
      {100 + 2 * kFrame, kStep, 1, 1}}},
    {"SlowStepsEachPaint",
     {{0, kStep, 1, 1}, {kFrame, kStep, 1, 1}, {3 * kFrame, kStep, 1, 1}, {10000, kStep, 1, 1}}},
    {"APositionOrRangeSetIsPacedLikeAStep",
     {{0, kStep, 1, 1}, {1, kMove, 1, 0}, {2, kStep, 1, 0}, {kFrame, kMove, 1, 1}}},
    {"StatusTextPaintsAtOnceAndStartsTheNextFrame",
     {{0, kStep, 1, 1},
      {5, kStep, 1, 0},
      {6, kStatus, 1, 1},
      {6, kStatus, 1, 1},
      {7, kStep, 1, 0},
      {6 + kFrame - 1, kStep, 1, 0},
      {6 + kFrame, kStep, 1, 1}}},
    {"TheBarSetToItsEndPaintsAtOnce", {{0, kStep, 1, 1}, {1, kStep, 9, 0}, {2, kMoveToEnd, 1, 1}}},
    {"TheEndPaintsAtOnceEvenRightAfterAFrame",
     {{0, kMoveToEnd, 1, 1}, {0, kMoveToEnd, 1, 1}, {1, kStep, 1, 0}}},
    {"AHandOverPaintsWhatWaitsAndOnlyThat",
     {{0, kStep, 1, 1},
      {1, kHandOver, 1, 0},
      {2, kStep, 1, 0},
      {3, kHandOver, 1, 1},
      {4, kHandOver, 1, 0},
      {5, kStep, 1, 0}}},
    {"DisposalPaintsWhatWaits", {{0, kStep, 1, 1}, {1, kStep, 5, 0}, {2, kDisposal, 1, 1}}},
    {"DisposalOfAPaintedWindowPaintsNothing", {{0, kStatus, 1, 1}, {1, kDisposal, 1, 0}}},
    {"NothingChangedNothingToPaint", {{0, kHandOver, 1, 0}, {0, kDisposal, 1, 0}}},
    {"AClockSetBackPaintsAndPacesFromTheNewReading",
     {{500, kStep, 1, 1},
      {501, kStep, 1, 0},
      {200, kStep, 1, 1},
      {201, kStep, 1, 0},
      {200 + kFrame - 1, kStep, 1, 0},
      {200 + kFrame, kStep, 1, 1}}},
    {"AClockThatAlwaysGoesBackPaintsEveryChange",
     {{900, kStep, 1, 1}, {800, kStep, 1, 1}, {700, kStep, 1, 1}, {600, kStep, 1, 1}}},
    {"AClockThatStandsStillStillPaints",
     {{7, kStep, 1, 1},
      {7, kStep, kStanding - 1, 0},
      {7, kStep, 1, 1},
      {7, kStep, kStanding - 1, 0},
      {7, kStep, 1, 1}}},
    {"AClockThatMovesOnceThenStandsStillPaints",
     {{0, kStep, 1, 1}, {1, kStep, kStanding - 1, 0}, {1, kStep, 1, 1}}},
    {"AStandingClockCountsOnlyChangesSinceTheLastPaint",
     {{7, kStep, 1, 1},
      {7, kStep, kStanding - 2, 0},
      {7, kStatus, 1, 1},
      {7, kStep, kStanding - 1, 0},
      {7, kStep, 1, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Changes, Pacer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PacerFrame, AnIntervalOfItsOwn) {
    SetClock clock;
    PaintPacer pacer(clock, 16);
    EXPECT_TRUE(pacer.Stepped());
    clock.now = 15;
    EXPECT_FALSE(pacer.Stepped());
    clock.now = 16;
    EXPECT_TRUE(pacer.Stepped());
}

// The interval stays within what the eye can use and what a frame costs.
static_assert(PaintPacer::kFrameMs >= 16 && PaintPacer::kFrameMs <= 33, "about 30-60 frames/s");

}  // namespace
