// The application base in the framework's style: one global object whose
// InitInstance does the work and whose ExitInstance gives the exit code.
// Portable, so the run it carries can be tested natively; the Win32 entry
// (framework/) only calls through it.
#pragma once

#include "app/win_types.h"

class ProgressWindowPort;

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return m_nExitCode; }

    // The main window, or null when there is none.
    ProgressWindowPort* GetMainWnd() const { return m_pMainWnd; }

    ProgressWindowPort* m_pMainWnd = nullptr;
    int m_nExitCode = 0;
};

// The one application object of the process (null before it is constructed).
CWinApp* AfxGetApp();
