// CNotFoundDlg: the modal notice (template IDD_NOT_FOUND) that no Quorlink
// interface was found, with a check box to keep it from showing again.
// The box's state is read only when the notice is closed with OK.
#pragma once

#include "framework/controls.h"
#include "framework/dialog.h"

class CNotFoundDlg : public CDialog {
public:
    explicit CNotFoundDlg(CWnd* pParent = nullptr);
    ~CNotFoundDlg() override;

    CStatic m_message;
    BOOL m_bDontShowAgain;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
};
