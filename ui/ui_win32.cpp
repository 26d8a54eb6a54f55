#include "ui/ui_win32.h"

#include <new>

#include "framework/main_window.h"
#include "ui/not_found_dlg_win32.h"
#include "ui/progress_window_win32.h"

namespace {

class CNotFoundNotice : public NotFoundNoticePort {
public:
    void DoModal() override { m_dlg.DoModal(); }
    bool DontShowAgain() const override { return m_dlg.m_bDontShowAgain != FALSE; }

private:
    CNotFoundDlg m_dlg{nullptr};
};

}  // namespace

std::unique_ptr<ProgressWindowPort> CUiWin32::NewProgressWindow() {
    return std::unique_ptr<ProgressWindowPort>(new (std::nothrow) CProgressWindow());
}

std::unique_ptr<NotFoundNoticePort> CUiWin32::NewNotFoundNotice() {
    return std::unique_ptr<NotFoundNoticePort>(new (std::nothrow) CNotFoundNotice());
}

void CUiWin32::MessageBox(ProgressWindowPort* owner, const char* text, const char* caption,
                          uint32_t style) {
    // The owner only while its window still exists: the user may have
    // closed the progress window long before.
    ::MessageBoxA(AfxHwndOf(owner), text, caption, style);
}
