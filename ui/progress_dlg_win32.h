// CProgressDlg: the modeless progress window (template IDD_PROGRESS) with
// its banner, status line, bar and Cancel button. Cancel destroys the
// window and the object deletes itself; its reference (m_pLink) is told
// first, so that whoever held the object knows it is gone.
//
// The bar repaints itself on every message it is sent; its painting can be
// held while it moves, and the window brought up to date in one go.
#pragma once

#include "framework/controls.h"
#include "framework/dialog.h"
#include "framework/self_deleting_ref.h"

class CProgressDlg : public CDialog {
public:
    explicit CProgressDlg(CWnd* pParent = nullptr);
    ~CProgressDlg() override;

    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

    void SetRange(int nLower, int nUpper);
    void SetPos(int nPos);
    void SetStep(int nStep);
    void StepIt();
    void SetStatus(LPCSTR lpszText);

    int GetPos() const { return m_progress.GetPos(); }
    int GetUpper() const { return m_progress.GetUpper(); }
    // The bar keeps its position but stops painting until PaintNow.
    void HoldBarPainting();
    // Paints every change at once: the held bar in full, then whatever
    // else in the window is waiting to be painted.
    void PaintNow();

    CProgressCtrl m_progress;
    HICON m_hIcon;
    int m_nLower;
    int m_nUpper;
    int m_nStep;

    CSelfDeletingRef<CProgressDlg>* m_pLink = nullptr;
    bool m_bBarHeld = false;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void PostNcDestroy() override;
    BOOL OnInitDialog() override;
    void OnCancel() override;

    void OnPaint();
    HCURSOR OnQueryDragIcon();

    DECLARE_MESSAGE_MAP()
};
