// The module whose resources the program uses: its own executable.
#pragma once

#include "framework/afx_windows.h"

void AfxSetInstanceHandle(HINSTANCE hInstance);
HINSTANCE AfxGetInstanceHandle();
// The module holding a resource; there is only the one.
HINSTANCE AfxFindResourceHandle(LPCSTR lpszName, LPCSTR lpszType);
