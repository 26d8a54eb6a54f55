// The least a run of the progress window can cost: the same imports, the
// common controls, the window made from the program's own template (banner,
// icon, font, bar) and painted, then closed at once. Timed beside the real
// program under Wine, it tells what the run adds to making its window.
#include <windows.h>
// commctrl.h needs windows.h before it.
#include <commctrl.h>

#include "res/resource.h"

namespace {

INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    HWND window = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, Quiet, 0);
    if (window == nullptr) return 1;
    Pump();
    UpdateWindow(window);
    DestroyWindow(window);
    Pump();
    return 0;
}
