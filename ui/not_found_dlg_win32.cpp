#include "ui/not_found_dlg_win32.h"

#include "res/catalogue.h"
#include "res/resource.h"
#include "res/texts_win32.h"

CNotFoundDlg::CNotFoundDlg(CWnd* pParent)
    : CDialog(IDD_NOT_FOUND, pParent), m_bDontShowAgain(FALSE) {}

CNotFoundDlg::~CNotFoundDlg() = default;

void CNotFoundDlg::DoDataExchange(CDataExchange* pDX) {
    DDX_Control(pDX, IDC_MESSAGE, m_message);
    DDX_Check(pDX, IDC_DONT_SHOW, m_bDontShowAgain);
}

BOOL CNotFoundDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_message.SetWindowText(LoadResourceString(IDS_NOT_FOUND_TEXT).c_str());
    return TRUE;  // the focus goes to the first control, OK
}
