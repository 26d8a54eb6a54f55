// One hex digit, as the machine-file and .reg readers take them: both
// cases, and nothing at the edges of the three ranges.
#include <gtest/gtest.h>

#include "common/hex_digit.h"

namespace {

TEST(HexDigit, TakesBothCasesAndNothingNextToThem) {
    const char* digits = "0123456789abcdef";
    const char* upper = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(HexDigitValue(digits[i]), i) << digits[i];
        EXPECT_EQ(HexDigitValue(upper[i]), i) << upper[i];
    }
    // The neighbours of each range, and what a reader meets instead.
    for (char c : {'/', ':', '@', 'G', '`', 'g', ' ', 'x', '\0', '\xff'})
        EXPECT_EQ(HexDigitValue(c), -1) << static_cast<int>(c);
}

}  // namespace
