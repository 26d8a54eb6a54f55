#include "log/clock_win32.h"

#include "framework/afx_windows.h"

LocalTime CClockWin32::Now() {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}
