// The run's progress window port over a CProgressDlg. The run keeps this
// object to its end; the dialog may be gone long before (the user's Cancel)
// or may never have had a window (Create failed): every call then does
// nothing, and deleting this object frees the dialog only if it still
// exists. After each change the waiting messages are processed, since the
// run has no message loop: without that the window is never painted and
// Cancel never answers.
#pragma once

#include "framework/main_window.h"
#include "framework/self_deleting_ref.h"
#include "ui/progress_dlg_win32.h"
#include "ui/ui_port.h"

class CProgressWindow : public ProgressWindowPort, public CMainWindow {
public:
    CProgressWindow();

    bool Create(uint32_t templateId) override;
    void SetRange(int32_t lower, int32_t upper) override;
    void SetPos(int32_t position) override;
    void SetStep(int32_t step) override;
    void StepIt() override;
    void SetStatus(const char* text) override;

    HWND GetSafeHwnd() const override;

private:
    // The dialog while its window is open, else null.
    CProgressDlg* OpenDialog() const;
    void PumpMessages();

    CSelfDeletingRef<CProgressDlg> m_dlg;
};
