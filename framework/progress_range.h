// The progress bar takes its range as two 16-bit halves of one 32-bit word:
// bounds wider than 16 bits reach the bar by their low halves only.
#pragma once

#include <cstdint>

constexpr uint32_t PackProgressRange(int32_t lower, int32_t upper) {
    return ((static_cast<uint32_t>(upper) & 0xFFFFu) << 16) |
           (static_cast<uint32_t>(lower) & 0xFFFFu);
}
