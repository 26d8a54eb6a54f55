// A reference to a window object that deletes itself when the user closes
// its window. The object tells its reference (through m_pLink) before it
// goes; from then on the reference is null, and deleting the reference
// frees nothing. While the object lives the reference owns it: deleting the
// reference deletes the object, which is then no longer told anything.
#pragma once

template <class Wnd>
class CSelfDeletingRef {
public:
    explicit CSelfDeletingRef(Wnd* pWnd) : m_pWnd(pWnd) {
        if (m_pWnd) m_pWnd->m_pLink = this;
    }
    ~CSelfDeletingRef() {
        if (m_pWnd) {
            m_pWnd->m_pLink = nullptr;
            delete m_pWnd;
        }
    }
    CSelfDeletingRef(const CSelfDeletingRef&) = delete;
    CSelfDeletingRef& operator=(const CSelfDeletingRef&) = delete;

    // Called by the object on its way out.
    void OnGone() { m_pWnd = nullptr; }
    Wnd* Get() const { return m_pWnd; }

private:
    Wnd* m_pWnd;
};
