// The STOCR write guard: which base address registers a 32-bit physical
// write may follow.
#include "bus/stocr_window.h"

#include "bus/pci.h"

bool stocr::IsReachableWindow(uint32_t bar, uint32_t upperHalf) {
    if (bar & 0x1) return false;
    if (WindowBase(bar) == 0) return false;
    if (IsSixtyFourBit(bar) && upperHalf != 0) return false;
    // STOCR's four bytes must lie below 4 GB: from a base this near the top
    // the 32-bit address would wrap round to the bottom of memory.
    if (WindowBase(bar) > 0xFFFFFFFFu - pci::kStocrOffset - 3) return false;
    return true;
}
