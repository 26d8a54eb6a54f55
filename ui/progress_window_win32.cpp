#include "ui/progress_window_win32.h"

#include "framework/message_pump.h"

CProgressWindow::CProgressWindow() : m_dlg(new CProgressDlg(nullptr)) {}

CProgressWindow::~CProgressWindow() {
    CProgressDlg* pDlg = OpenDialog();
    if (pDlg != nullptr && m_pacer.BeforeDisposal()) pDlg->PaintNow();
}

bool CProgressWindow::Create(uint32_t templateId) {
    CProgressDlg* pDlg = m_dlg.Get();
    if (pDlg == nullptr) return false;
    const bool created = pDlg->Create(templateId, nullptr) != FALSE;
    // Shown at once: the system paints it in full with these messages.
    PumpMessages();
    if (created) m_pacer.Painted();
    return created;
}

void CProgressWindow::SetRange(int32_t lower, int32_t upper) {
    if (CProgressDlg* pDlg = OpenDialog()) {
        pDlg->HoldBarPainting();
        pDlg->SetRange(lower, upper);
        Moved(pDlg);
    }
}

void CProgressWindow::SetPos(int32_t position) {
    if (CProgressDlg* pDlg = OpenDialog()) {
        pDlg->HoldBarPainting();
        pDlg->SetPos(position);
        Moved(pDlg);
    }
}

void CProgressWindow::SetStep(int32_t step) {
    // Nothing on screen changes until the next step.
    if (CProgressDlg* pDlg = OpenDialog()) pDlg->SetStep(step);
}

void CProgressWindow::StepIt() {
    if (CProgressDlg* pDlg = OpenDialog()) {
        // Decided first: a step painted now may paint itself.
        const bool paint = m_pacer.Stepped();
        if (!paint) pDlg->HoldBarPainting();
        pDlg->StepIt();
        if (paint) PaintAndPump(pDlg);
    }
}

void CProgressWindow::SetStatus(const char* text) {
    if (CProgressDlg* pDlg = OpenDialog()) {
        pDlg->SetStatus(text);
        if (m_pacer.StatusChanged()) PaintAndPump(pDlg);
    }
}

HWND CProgressWindow::GetSafeHwnd() const {
    CProgressDlg* pDlg = m_dlg.Get();
    return pDlg != nullptr ? pDlg->GetSafeHwnd() : nullptr;
}

void CProgressWindow::PaintPending() {
    CProgressDlg* pDlg = OpenDialog();
    if (pDlg != nullptr && m_pacer.BeforeHandOver()) pDlg->PaintNow();
}

CProgressDlg* CProgressWindow::OpenDialog() const {
    CProgressDlg* pDlg = m_dlg.Get();
    return (pDlg != nullptr && pDlg->GetSafeHwnd() != nullptr) ? pDlg : nullptr;
}

void CProgressWindow::Moved(CProgressDlg* pDlg) {
    if (m_pacer.Moved(pDlg->GetPos(), pDlg->GetUpper())) PaintAndPump(pDlg);
}

void CProgressWindow::PaintAndPump(CProgressDlg* pDlg) {
    pDlg->PaintNow();
    PumpMessages();
}

void CProgressWindow::PumpMessages() { AfxPumpWaitingMessages(*this); }
