// The Win32 program: its platform (one adapter per port) and the one global
// application object. Before the run the bus-access library is bound (the
// current directory taken out of the DLL search first); if it cannot be,
// the user is told why and the process ends at once: no window, no bus
// access, no registry write.
#include "app/optimizer_app.h"
#include "app/sleep_win32.h"
#include "framework/afx_windows.h"
#include "log/clock_win32.h"
#include "log/file_win32.h"
#include "platform/quorlinku_win32.h"
#include "res/catalogue.h"
#include "res/texts_win32.h"
#include "settings/registry_win32.h"
#include "ui/ui_win32.h"

namespace {

// The exit code of a process that could not bind the bus-access library.
constexpr int kExitNoBusLibrary = 2;

CQuorlinkuLibrary g_bus;
CRegistryWin32 g_registry;
CFileWin32 g_logFile;
CClockWin32 g_clock;
CSleepWin32 g_sleep;
CUiWin32 g_ui;
CTextsWin32 g_texts;
Platform g_platform{g_bus, g_registry, g_logFile, g_clock, g_sleep, g_ui, g_texts, '\\'};

class CWin32OptimizerApp : public COptimizerApp {
public:
    CWin32OptimizerApp() : COptimizerApp(g_platform) {}

    BOOL InitInstance() override {
        const BindResult bound = g_bus.Bind();
        if (bound.status != BindResult::kBound) {
            // MessageBoxA breaks lines at a bare "\n": the text goes as it is.
            ::MessageBoxA(nullptr, QuorlinkuBindFailureText(bound).c_str(), QL_PRODUCT_NAME,
                          MB_OK | MB_ICONERROR);
            m_nExitCode = kExitNoBusLibrary;
            return FALSE;
        }
        return COptimizerApp::InitInstance();
    }
};

// The one application object, made before WinMain runs.
CWin32OptimizerApp theApp;

}  // namespace
