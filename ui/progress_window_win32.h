// The run's progress window port over a CProgressDlg. The run keeps this
// object to its end; the dialog may be gone long before (the user's Cancel)
// or may never have had a window (Create failed): every call then does
// nothing, and deleting this object frees the dialog only if it still
// exists.
//
// Every call reaches the dialog at once and in order, but the painting is
// paced (PaintPacer): a moving bar is painted at most once a frame. Each
// paint is followed by the waiting messages, since the run has no message
// loop: without them the window is never painted by the system and Cancel
// never answers. Between frames they wait, a frame at most.
#pragma once

#include "app/monotonic_clock_win32.h"
#include "framework/main_window.h"
#include "framework/self_deleting_ref.h"
#include "ui/paint_pacer.h"
#include "ui/progress_dlg_win32.h"
#include "ui/ui_port.h"

class CProgressWindow : public ProgressWindowPort, public CMainWindow {
public:
    CProgressWindow();
    // The last frame is painted before the window goes.
    ~CProgressWindow() override;

    bool Create(uint32_t templateId) override;
    void SetRange(int32_t lower, int32_t upper) override;
    void SetPos(int32_t position) override;
    void SetStep(int32_t step) override;
    void StepIt() override;
    void SetStatus(const char* text) override;

    HWND GetSafeHwnd() const override;
    void PaintPending() override;

private:
    // The dialog while its window is open, else null.
    CProgressDlg* OpenDialog() const;
    // The position or range was set (the bar held): painted if now is the time.
    void Moved(CProgressDlg* pDlg);
    // Paints, then handles the waiting messages; the dialog may be gone after.
    void PaintAndPump(CProgressDlg* pDlg);
    void PumpMessages();

    CMonotonicClockWin32 m_clock;
    PaintPacer m_pacer{m_clock};
    CSelfDeletingRef<CProgressDlg> m_dlg;
};
