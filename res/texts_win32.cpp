#include "res/texts_win32.h"

#include <vector>

#include "framework/instance.h"

std::string LoadResourceString(UINT nID) {
    // LoadStringA cuts a text to the buffer without saying so: a text that
    // fills the buffer may have been cut, so try again with a larger one.
    for (int size = 512; size <= 65536; size *= 2) {
        std::vector<char> buffer(static_cast<size_t>(size));
        const int length = ::LoadStringA(AfxGetInstanceHandle(), nID, buffer.data(), size);
        if (length <= 0) return std::string();
        if (length < size - 1) return std::string(buffer.data(), static_cast<size_t>(length));
    }
    return std::string();
}
