// CWnd: a C++ object over one window handle. Control objects are attached
// to the child windows of a dialog and never destroy them: the dialog's
// window takes its children with it.
#pragma once

#include "framework/afx_windows.h"
#include "framework/message_map.h"

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }
    void Attach(HWND hWnd) { m_hWnd = hWnd; }
    HWND Detach();

    virtual BOOL DestroyWindow();

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    void SetWindowText(LPCSTR lpszString);
    HWND GetDlgItem(int nID) const;
    BOOL IsIconic() const;
    void GetClientRect(LPRECT lpRect) const;
    // Whether the window paints its changes; off, they are not even
    // remembered, so the window is redrawn in full when it is turned on.
    void SetRedraw(BOOL bRedraw = TRUE);
    BOOL RedrawWindow(UINT flags);
    // Paints what is invalid, here and in the children, before returning.
    void UpdateWindow();

    HWND m_hWnd = nullptr;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // Hands the message being handled on to the window's default
    // processing once its handler returns.
    LRESULT Default();

    // Looks the message up in the class's map and its bases'; false when
    // no entry handles it. *pbDefault is set when the handler asked for
    // the default processing. The object may be gone when this returns.
    static bool OnWndMsg(CWnd* pWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult,
                         bool* pbDefault);
};
