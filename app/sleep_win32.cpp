#include "app/sleep_win32.h"

#include "framework/afx_windows.h"

void CSleepWin32::Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }
