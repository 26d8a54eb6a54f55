// The application's main window is known to the portable run only as a
// port; a window object that has a real window also says which one, so
// that boxes and modal dialogs can name it as their owner.
#pragma once

#include "framework/afx_windows.h"

class ProgressWindowPort;

class CMainWindow {
public:
    virtual ~CMainWindow() = default;
    // The window's handle, or NULL when it has none (not made, or closed).
    virtual HWND GetSafeHwnd() const = 0;
};

// The handle of a port's window while that window exists, else NULL.
HWND AfxHwndOf(ProgressWindowPort* pWnd);
// The handle of the application's main window while it exists, else NULL.
HWND AfxGetMainWndHandle();
