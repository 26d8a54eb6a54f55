// CDialog: a dialog made from a template in the program's resources, either
// modeless (Create: the window stays until destroyed) or modal (DoModal:
// its own message loop until OK or Cancel ends it).
//
// The dialog procedure keeps the object's address in the window from
// WM_INITDIALOG on and forgets it at WM_NCDESTROY, so no message reaches an
// object that is gone; PostNcDestroy then runs as the window's last act.
// Deleting the object while its window is open destroys the window without
// PostNcDestroy: the object is freed once, by whoever deletes it.
#pragma once

#include "framework/data_exchange.h"
#include "framework/wnd.h"

class CDialog : public CWnd {
public:
    CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    BOOL Create(LPCSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
    // Owned by the parent window; with no parent, by hDefaultOwner (the
    // caller knows the application's main window, the framework does not).
    virtual INT_PTR DoModal(HWND hDefaultOwner = nullptr);
    void EndDialog(int nResult);
    // Runs the data exchange; FALSE fills the controls, TRUE reads them.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

protected:
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* pDX);
    // The window is gone; the object may delete itself here.
    virtual void PostNcDestroy();

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR Dispatch(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
};
