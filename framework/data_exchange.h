// Data exchange between a dialog's controls and its members: filling the
// controls when the dialog opens, reading them back on OK.
#pragma once

#include "framework/afx_windows.h"

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_pDlgWnd(pDlgWnd), m_bSaveAndValidate(bSaveAndValidate) {}

    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;  // TRUE: controls to members
};

// Attaches a control object to the dialog's child window nIDC, once.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// A check box's state (TRUE ticked, FALSE not) to or from value.
void DDX_Check(CDataExchange* pDX, int nIDC, BOOL& value);
