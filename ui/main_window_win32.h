// The application's main window is known to the portable run only as a
// port; the Win32 window objects behind it say which window they have, so
// that boxes and modal dialogs can name it as their owner.
#pragma once

#include "framework/afx_windows.h"

class ProgressWindowPort;

// The handle of a port's window while that window exists, else NULL.
HWND AfxHwndOf(ProgressWindowPort* pWnd);
// The handle of the application's main window while it exists, else NULL.
HWND AfxGetMainWndHandle();
