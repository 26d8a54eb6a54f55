#include "framework/instance.h"

namespace {
HINSTANCE g_hInstance = nullptr;
}

void AfxSetInstanceHandle(HINSTANCE hInstance) { g_hInstance = hInstance; }

HINSTANCE AfxGetInstanceHandle() {
    // Before WinMain (static construction) the executable is still the module.
    return g_hInstance != nullptr ? g_hInstance : ::GetModuleHandleA(nullptr);
}

HINSTANCE AfxFindResourceHandle(LPCSTR, LPCSTR) { return AfxGetInstanceHandle(); }
