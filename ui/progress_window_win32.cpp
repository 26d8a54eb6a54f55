#include "ui/progress_window_win32.h"

#include "framework/message_pump.h"

CProgressWindow::CProgressWindow() : m_dlg(new CProgressDlg(nullptr)) {}

bool CProgressWindow::Create(uint32_t templateId) {
    CProgressDlg* pDlg = m_dlg.Get();
    if (pDlg == nullptr) return false;
    const bool created = pDlg->Create(templateId, nullptr) != FALSE;
    PumpMessages();
    return created;
}

void CProgressWindow::SetRange(int32_t lower, int32_t upper) {
    if (CProgressDlg* pDlg = OpenDialog()) {
        pDlg->SetRange(lower, upper);
        PumpMessages();
    }
}

void CProgressWindow::SetPos(int32_t position) {
    if (CProgressDlg* pDlg = OpenDialog()) {
        pDlg->SetPos(position);
        PumpMessages();
    }
}

void CProgressWindow::SetStep(int32_t step) {
    if (CProgressDlg* pDlg = OpenDialog()) {
        pDlg->SetStep(step);
        PumpMessages();
    }
}

void CProgressWindow::StepIt() {
    if (CProgressDlg* pDlg = OpenDialog()) {
        pDlg->StepIt();
        PumpMessages();
    }
}

void CProgressWindow::SetStatus(const char* text) {
    if (CProgressDlg* pDlg = OpenDialog()) {
        pDlg->SetStatus(text);
        PumpMessages();
    }
}

HWND CProgressWindow::GetSafeHwnd() const {
    CProgressDlg* pDlg = m_dlg.Get();
    return pDlg != nullptr ? pDlg->GetSafeHwnd() : nullptr;
}

CProgressDlg* CProgressWindow::OpenDialog() const {
    CProgressDlg* pDlg = m_dlg.Get();
    return (pDlg != nullptr && pDlg->GetSafeHwnd() != nullptr) ? pDlg : nullptr;
}

void CProgressWindow::PumpMessages() { AfxPumpWaitingMessages(*this); }
