// The progress window over a surface that records what it is asked, in
// order, and a clock the test sets: a step is decided before it is made (a
// step not painted is made with the bar held), every paint a change asks
// for is followed by the waiting messages, and a new status text paints and
// handles them at once whatever the pace of the steps before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/paced_window.h"

namespace {

class SetClock : public MonotonicClockPort {
public:
    uint64_t NowMs() override { return now; }
    uint64_t now = 0;
};

class FakeSurface : public PacedSurface {
public:
    bool IsOpen() const override { return open; }
    void SetBarRange(int32_t lower, int32_t upper) override {
        events.push_back("range " + std::to_string(lower) + " " + std::to_string(upper));
        m_upper = upper;
    }
    void SetBarPos(int32_t position) override {
        events.push_back("pos " + std::to_string(position));
        m_position = position;
    }
    void SetBarStep(int32_t step) override {
        events.push_back("step size " + std::to_string(step));
    }
    void StepBar() override {
        events.push_back("step");
        ++m_position;
    }
    void SetStatusText(const char* text) override {
        events.push_back(std::string("status ") + text);
    }
    int32_t BarPosition() const override { return m_position; }
    int32_t BarUpper() const override { return m_upper; }
    void HoldBarPainting() override { events.push_back("hold"); }
    void PaintNow() override { events.push_back("paint"); }
    void HandleWaitingMessages() override {
        events.push_back("messages");
        // The user's Cancel, waiting among them.
        if (cancelWaits) open = false;
    }

    // The events since the last call.
    std::vector<std::string> Since() {
        std::vector<std::string> since(events.begin() + static_cast<long>(m_seen), events.end());
        m_seen = events.size();
        return since;
    }

    bool open = true;
    bool cancelWaits = false;
    std::vector<std::string> events;

private:
    int32_t m_position = 0;
    int32_t m_upper = 32;
    size_t m_seen = 0;
};

using Events = std::vector<std::string>;
const Events kPainted = {"paint", "messages"};
constexpr uint64_t kFrame = PaintPacer::kFrameMs;
constexpr int kStanding = static_cast<int>(PaintPacer::kChangesPerStandingFrame);

// A window as the run makes it: shown at `at`, the bar set up.
struct Rig {
    explicit Rig(uint64_t at = 1000) {
        clock.now = at;
        window.Shown();
        window.SetPos(0);
        window.SetRange(0, 32);
        window.SetStep(1);
        surface.Since();
    }
    SetClock clock;
    FakeSurface surface;
    PacedWindow window{surface, clock};
};

TEST(PacedWindow, AStepIsDecidedBeforeItIsMade) {
    Rig rig;
    rig.clock.now += 1;
    rig.window.StepIt();
    EXPECT_EQ(rig.surface.Since(), (Events{"hold", "step"})) << "held first, then made";
    rig.clock.now += kFrame;
    rig.window.StepIt();
    // Not held: a step painted now paints itself, and the rest follows.
    EXPECT_EQ(rig.surface.Since(), (Events{"step", "paint", "messages"}));
}

TEST(PacedWindow, APositionOrRangeIsSetWithTheBarHeldAndPacedLikeAStep) {
    Rig rig;
    rig.clock.now += 1;
    rig.window.SetPos(5);
    rig.window.SetRange(0, 16);
    EXPECT_EQ(rig.surface.Since(), (Events{"hold", "pos 5", "hold", "range 0 16"}));
    rig.clock.now += kFrame;
    rig.window.SetPos(6);
    EXPECT_EQ(rig.surface.Since(), (Events{"hold", "pos 6", "paint", "messages"}));
}

TEST(PacedWindow, TheBarAtItsEndPaintsAtOnceAsItNowStands) {
    Rig rig;
    rig.clock.now += 1;
    rig.window.SetPos(32);
    EXPECT_EQ(rig.surface.Since(), (Events{"hold", "pos 32", "paint", "messages"}));
    // A range that ends where the bar now stands puts it at its end too.
    rig.clock.now += 1;
    rig.window.SetRange(0, 32);
    EXPECT_EQ(rig.surface.Since(), (Events{"hold", "range 0 32", "paint", "messages"}));
    rig.clock.now += 1;
    rig.window.SetPos(31);
    EXPECT_EQ(rig.surface.Since(), (Events{"hold", "pos 31"}));
    rig.window.StepIt();
    EXPECT_EQ(rig.surface.Since(), (Events{"hold", "step"})) << "a step is paced, wherever it ends";
}

TEST(PacedWindow, TheStepSizeChangesNothingOnScreen) {
    Rig rig;
    rig.clock.now += kFrame;
    rig.window.SetStep(2);
    EXPECT_EQ(rig.surface.Since(), Events{"step size 2"});
}

// Before a box takes the window as its owner, and before the window goes:
// what waits is painted, and nothing when nothing waits.
TEST(PacedWindow, AHandOverAndTheEndPaintWhatWaits) {
    for (const bool disposal : {false, true}) {
        SCOPED_TRACE(disposal ? "disposal" : "hand-over");
        Rig rig;
        // The paints it made.
        const auto handOver = [&] {
            if (disposal)
                rig.window.BeforeDisposal();
            else
                rig.window.BeforeHandOver();
            const Events events = rig.surface.Since();
            return std::count(events.begin(), events.end(), "paint");
        };
        // The bar as the run set it up, within the frame the window was shown in.
        EXPECT_EQ(handOver(), 1);
        EXPECT_EQ(handOver(), 0);
        rig.clock.now += 1;
        rig.window.StepIt();
        rig.surface.Since();
        EXPECT_EQ(handOver(), 1);
        EXPECT_EQ(handOver(), 0);
    }
}

// The user's Cancel closes the window while its messages are handled:
// nothing is asked of it afterwards, whatever the run still calls.
TEST(PacedWindow, AClosedWindowIsAskedNothing) {
    Rig rig;
    rig.surface.cancelWaits = true;
    rig.clock.now += 1;
    rig.window.StepIt();
    rig.window.SetStatus("Found");
    EXPECT_EQ(rig.surface.Since(), (Events{"hold", "step", "status Found", "paint", "messages"}));
    rig.clock.now += kFrame;
    rig.window.SetStatus("Optimized");
    rig.window.StepIt();
    rig.window.SetPos(32);
    rig.window.SetRange(0, 32);
    rig.window.SetStep(1);
    rig.window.BeforeHandOver();
    rig.window.BeforeDisposal();
    EXPECT_EQ(rig.surface.Since(), Events{});
}

// The messages handled before a box takes the window (not the paced
// window's own) may hold the Cancel: a change still waits, but the window
// it was for is gone, and neither the hand-over nor the end asks it to paint.
TEST(PacedWindow, AWindowClosedWhileAChangeWaitsIsAskedNothing) {
    for (const bool disposal : {false, true}) {
        SCOPED_TRACE(disposal ? "disposal" : "hand-over");
        Rig rig;
        rig.clock.now += 1;
        rig.window.StepIt();
        EXPECT_EQ(rig.surface.Since(), (Events{"hold", "step"})) << "the step waits";
        rig.surface.open = false;
        if (disposal)
            rig.window.BeforeDisposal();
        else
            rig.window.BeforeHandOver();
        EXPECT_EQ(rig.surface.Since(), Events{});
    }
}

// A new status text paints and handles the waiting messages at once,
// whatever came before it: so a Cancel pressed just before is handled then,
// not after the pause that follows the text.
enum Op { kStep, kPos, kPosToEnd, kStatus, kHandOver };

struct Change {
    uint64_t after;  // ms after the window was shown
    Op op;
    int times;
};

struct Pace {
    const char* name;
    std::vector<Change> before;
    uint64_t statusAfter;
};

class NewStatus : public ::testing::TestWithParam<Pace> {};

TEST_P(NewStatus, PaintsAndHandlesTheMessagesAtOnce) {
    Rig rig;
    const uint64_t shown = rig.clock.now;
    for (const Change& change : GetParam().before) {
        rig.clock.now = shown + change.after;
        for (int i = 0; i < change.times; ++i) {
            switch (change.op) {
                case kStep: rig.window.StepIt(); break;
                case kPos: rig.window.SetPos(5); break;
                case kPosToEnd: rig.window.SetPos(32); break;
                case kStatus: rig.window.SetStatus("Searching"); break;
                case kHandOver: rig.window.BeforeHandOver(); break;
            }
        }
    }
    rig.surface.Since();
    rig.clock.now = shown + GetParam().statusAfter;
    rig.surface.cancelWaits = true;
    rig.window.SetStatus("Found");
    EXPECT_EQ(rig.surface.Since(), (Events{"status Found", "paint", "messages"}));
    EXPECT_FALSE(rig.surface.open);
}

const Pace kPaces[] = {
    {"RightAfterTheWindowWasShown", {}, 0},
    {"RightAfterAStepPainted", {{kFrame, kStep, 1}}, kFrame},
    {"AMillisecondAfterAStepPainted", {{kFrame, kStep, 1}}, kFrame + 1},
    {"AfterABurstStillWaiting", {{kFrame, kStep, 1}, {kFrame + 1, kStep, 40}}, kFrame + 2},
    {"AtTheLastMillisecondOfAFrame", {{kFrame, kStep, 1}, {kFrame + 1, kPos, 3}}, 2 * kFrame - 1},
    {"AfterAClockThatStood", {{kFrame, kStep, kStanding - 1}}, kFrame},
    {"AfterSlowSteps", {{kFrame, kStep, 1}, {10 * kFrame, kStep, 1}}, 10 * kFrame + 5},
    {"AfterAClockSetBack", {{5 * kFrame, kStep, 1}, {5 * kFrame + 1, kStep, 3}}, 2 * kFrame},
    {"RightAfterAnotherStatusText", {{kFrame, kStatus, 1}}, kFrame},
    {"RightAfterTheBarReachedItsEnd", {{kFrame, kPosToEnd, 1}}, kFrame + 1},
    {"RightAfterAHandOver", {{1, kStep, 2}, {2, kHandOver, 1}}, 2},
};

INSTANTIATE_TEST_SUITE_P(Paces, NewStatus, ::testing::ValuesIn(kPaces),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
