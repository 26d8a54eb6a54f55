// A window object that may or may not have a window at a given moment says
// which one, so that the message pump and owners of boxes can ask it at the
// time they need it.
#pragma once

#include "framework/afx_windows.h"

class CMainWindow {
public:
    virtual ~CMainWindow() = default;
    // The window's handle, or NULL when it has none (not made, or closed).
    virtual HWND GetSafeHwnd() const = 0;
    // Paints at once what still waits for its frame: a box is about to
    // take the window as its owner and hold the thread.
    virtual void PaintPending() {}
};
