// What the user sees, in Win32: the progress window, the not-found notice
// and the message box.
#pragma once

#include "ui/ui_port.h"

class CUiWin32 : public UiPort {
public:
    std::unique_ptr<ProgressWindowPort> NewProgressWindow() override;
    std::unique_ptr<NotFoundNoticePort> NewNotFoundNotice() override;
    void MessageBox(ProgressWindowPort* owner, const char* text, const char* caption,
                    uint32_t style) override;
    // Whether boxes can be seen where the process runs (ui/where_run.h): a
    // task at boot runs in session 0, whose window station nobody sees.
    bool Interactive() override;
};
