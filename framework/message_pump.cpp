#include "framework/message_pump.h"

namespace {
// A window that keeps posting to itself must not hold the run up for good.
constexpr int kMaxMessagesPerPump = 1000;
}  // namespace

void AfxPumpWaitingMessages(const CMainWindow& dialog) {
    MSG msg;
    for (int i = 0; i < kMaxMessagesPerPump && ::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
         ++i) {
        if (msg.message == WM_QUIT) {
            // Not ours to act on: leave it for whoever runs a loop next.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        HWND hDialog = dialog.GetSafeHwnd();
        if (hDialog != nullptr && ::IsDialogMessageA(hDialog, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
}
