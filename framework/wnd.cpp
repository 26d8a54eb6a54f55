#include "framework/wnd.h"

namespace {
// The handler running now asks for the default processing through this
// flag, which lives on the dispatcher's stack: the handler may delete its
// own object, so the flag cannot be a member.
bool* g_pbDefault = nullptr;
}  // namespace

HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    m_hWnd = nullptr;
    return hWnd;
}

BOOL CWnd::DestroyWindow() {
    if (m_hWnd == nullptr) return FALSE;
    return ::DestroyWindow(m_hWnd);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

void CWnd::SetWindowText(LPCSTR lpszString) { ::SetWindowTextA(m_hWnd, lpszString); }

HWND CWnd::GetDlgItem(int nID) const { return ::GetDlgItem(m_hWnd, nID); }

BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }

void CWnd::GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }

void CWnd::SetRedraw(BOOL bRedraw) { SendMessage(WM_SETREDRAW, static_cast<WPARAM>(bRedraw), 0); }

BOOL CWnd::RedrawWindow(UINT flags) { return ::RedrawWindow(m_hWnd, nullptr, nullptr, flags); }

void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

LRESULT CWnd::Default() {
    if (g_pbDefault != nullptr) *g_pbDefault = true;
    return 0;
}

bool CWnd::OnWndMsg(CWnd* pWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult,
                    bool* pbDefault) {
    for (const AFX_MSGMAP* pMap = pWnd->GetMessageMap(); pMap != nullptr;
         pMap = pMap->pfnGetBaseMap != nullptr ? pMap->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* pEntry = pMap->lpEntries; pEntry->nMessage != 0; ++pEntry) {
            if (pEntry->nMessage != message) continue;
            bool* pbSaved = g_pbDefault;
            *pbDefault = false;
            g_pbDefault = pbDefault;
            *pResult = pEntry->pfnThunk(pWnd, wParam, lParam);
            g_pbDefault = pbSaved;
            return true;
        }
    }
    return false;
}
