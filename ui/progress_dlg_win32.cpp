#include "ui/progress_dlg_win32.h"

#include "framework/icon_origin.h"
#include "framework/instance.h"
#include "framework/paint_dc.h"
#include "res/resource.h"

BEGIN_MESSAGE_MAP(CProgressDlg, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

CProgressDlg::CProgressDlg(CWnd* pParent)
    : CDialog(IDD_PROGRESS, pParent), m_nLower(0), m_nUpper(100), m_nStep(1) {
    m_hIcon = ::LoadIconA(AfxFindResourceHandle(MAKEINTRESOURCEA(IDR_MAINFRAME), RT_GROUP_ICON),
                          MAKEINTRESOURCEA(IDR_MAINFRAME));
}

CProgressDlg::~CProgressDlg() = default;

BOOL CProgressDlg::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    // The bar's window class lives in comctl32 and exists only once asked for.
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&icc);
    return CDialog::Create(MAKEINTRESOURCEA(nIDTemplate & 0xFFFF), pParentWnd);
}

void CProgressDlg::SetRange(int nLower, int nUpper) {
    m_nLower = nLower;
    m_nUpper = nUpper;
    m_progress.SetRange(nLower, nUpper);
}

void CProgressDlg::SetPos(int nPos) { m_progress.SetPos(nPos); }

void CProgressDlg::SetStep(int nStep) {
    m_nStep = nStep;
    m_progress.SetStep(nStep);
}

void CProgressDlg::StepIt() { m_progress.StepIt(); }

void CProgressDlg::SetStatus(LPCSTR lpszText) {
    ::SetWindowTextA(GetDlgItem(IDC_STATUS), lpszText);
}

void CProgressDlg::HoldBarPainting() {
    if (m_bBarHeld) return;
    m_progress.SetRedraw(FALSE);
    m_bBarHeld = true;
}

void CProgressDlg::PaintNow() {
    if (m_bBarHeld) {
        // What the bar did while held was not even marked for painting.
        m_progress.SetRedraw(TRUE);
        m_progress.RedrawWindow(RDW_INVALIDATE | RDW_FRAME);
        m_bBarHeld = false;
    }
    UpdateWindow();
}

void CProgressDlg::DoDataExchange(CDataExchange* pDX) {
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
}

void CProgressDlg::PostNcDestroy() {
    if (m_pLink != nullptr) m_pLink->OnGone();
    delete this;
}

BOOL CProgressDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // One 32 x 32 icon serves as both the big and the small one.
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    m_progress.SetRange(m_nLower, m_nUpper);
    m_progress.SetStep(m_nStep);
    m_progress.SetPos(m_nLower);
    return TRUE;  // the focus goes to the first tab stop, Cancel
}

void CProgressDlg::OnCancel() { DestroyWindow(); }

void CProgressDlg::OnPaint() {
    if (!IsIconic()) {
        Default();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int cxIcon = ::GetSystemMetrics(SM_CXICON);
    const int cyIcon = ::GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(&rect);
    ::DrawIcon(dc.GetSafeHdc(), CentredIconOrigin(rect.right - rect.left, cxIcon),
               CentredIconOrigin(rect.bottom - rect.top, cyIcon), m_hIcon);
}

HCURSOR CProgressDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }
