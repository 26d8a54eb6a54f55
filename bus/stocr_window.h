// Whether a base address register names a memory window that a 32-bit
// physical write can reach, and where its STOCR register lies.
#pragma once

#include <cstdint>

namespace stocr {

// The register is memory space (bit 0 clear) with address bits set; a
// 64-bit register (type bits 2:1 = 10b) also needs a zero upper half, and
// STOCR itself must lie below 4 GB. Anything else (an I/O port number, a
// flag-only register, an address above 4 GB cut to 32 bits, a base + 0x30
// that wraps) would aim the write at someone else's memory.
bool IsReachableWindow(uint32_t bar, uint32_t upperHalf);
inline bool IsSixtyFourBit(uint32_t bar) { return (bar & 0x1) == 0 && ((bar >> 1) & 0x3) == 0x2; }
inline uint32_t WindowBase(uint32_t bar) { return bar & 0xFFFFFFF0; }

}  // namespace stocr
