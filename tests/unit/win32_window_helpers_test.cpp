// The arithmetic of the progress window: the bar's packed range, the icon's
// place when minimised, and the reference that survives the user's Cancel.
#include <gtest/gtest.h>

#include <cstdint>

#include "framework/icon_origin.h"
#include "framework/progress_range.h"
#include "framework/self_deleting_ref.h"

namespace {

TEST(ProgressRange, PacksTheLow16BitsOfEachBound) {
    struct Row {
        int32_t lower, upper;
        uint32_t lParam;
    } rows[] = {
        {0, 32, 0x00200000u},
        {0, 100, 0x00640000u},
        {0, 0x10020, 0x00200000u},  // the bar sees 0x20, not 0x10020
        {-1, 5, 0x0005FFFFu},       // a negative bound must not smear into the upper half
        {0x12345, 0x7FFFFFFF, 0xFFFF2345u},
    };
    for (const Row& r : rows)
        EXPECT_EQ(PackProgressRange(r.lower, r.upper), r.lParam) << r.lower << ", " << r.upper;
}

TEST(IconOrigin, CentresWithTheOddPixelRightAndTruncatesTowardZero) {
    struct Row {
        int client, icon, origin;
    } rows[] = {
        {36, 32, 2},  {37, 32, 3}, {32, 32, 0}, {30, 32, 0},  // (-1) / 2 is 0, not -1
        {29, 32, -1},                                         // (-2) / 2
        {0, 32, -15},                                         // (-31) / 2
    };
    for (const Row& r : rows)
        EXPECT_EQ(CentredIconOrigin(r.client, r.icon), r.origin) << r.client << " " << r.icon;
}

// A window object like the progress dialog: deletes itself when its window
// is closed by the user, telling its reference first.
struct FakeDialog {
    static int alive;
    FakeDialog() { ++alive; }
    ~FakeDialog() { --alive; }
    void UserCloses() {
        if (m_pLink != nullptr) m_pLink->OnGone();
        delete this;
    }
    CSelfDeletingRef<FakeDialog>* m_pLink = nullptr;
};
int FakeDialog::alive = 0;

TEST(SelfDeletingRef, AfterTheUserClosedItNothingIsFreedTwice) {
    FakeDialog::alive = 0;
    {
        CSelfDeletingRef<FakeDialog> ref(new FakeDialog);
        ASSERT_NE(ref.Get(), nullptr);
        ref.Get()->UserCloses();
        EXPECT_EQ(ref.Get(), nullptr);
        EXPECT_EQ(FakeDialog::alive, 0);
    }
    EXPECT_EQ(FakeDialog::alive, 0);
}

TEST(SelfDeletingRef, DeletingTheRefFreesAnOpenWindowOnceAndUnhooksIt) {
    FakeDialog::alive = 0;
    FakeDialog* dialog = new FakeDialog;
    {
        CSelfDeletingRef<FakeDialog> ref(dialog);
        EXPECT_EQ(dialog->m_pLink, &ref);
    }
    EXPECT_EQ(FakeDialog::alive, 0);
}

TEST(SelfDeletingRef, HoldsNothingWhenTheObjectCouldNotBeMade) {
    CSelfDeletingRef<FakeDialog> ref(nullptr);
    EXPECT_EQ(ref.Get(), nullptr);
}

}  // namespace
