// Where a minimised window draws its icon: centred in the client area, the
// odd pixel to the right, with C's division (truncating toward zero) so an
// icon wider than the area is not pushed a pixel further left.
#pragma once

inline int CentredIconOrigin(int clientSize, int iconSize) {
    return (clientSize - iconSize + 1) / 2;
}
