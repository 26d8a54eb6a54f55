// Message maps: each window class lists the messages it handles, chained to
// its base class's list. A handler is reached through a small thunk that
// knows the class, so handlers keep their natural signatures.
#pragma once

#include "framework/afx_windows.h"

class CWnd;

typedef LRESULT (*AFX_MSG_THUNK)(CWnd* pWnd, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // 0 ends the list
    AFX_MSG_THUNK pfnThunk;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
        typedef theClass ThisClass;                                                   \
        typedef baseClass TheBaseClass;                                               \
        static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                      \
    { 0, nullptr }                                                             \
    }                                                                          \
    ;                                                                          \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                               \
    }

// void OnPaint()
#define ON_WM_PAINT()                                      \
    {WM_PAINT, [](CWnd* pWnd, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass*>(pWnd)->OnPaint();         \
         return 0;                                         \
     }},
// HCURSOR OnQueryDragIcon()
#define ON_WM_QUERYDRAGICON()                                                                \
    {WM_QUERYDRAGICON, [](CWnd* pWnd, WPARAM, LPARAM) -> LRESULT {                           \
         return reinterpret_cast<LRESULT>(static_cast<ThisClass*>(pWnd)->OnQueryDragIcon()); \
     }},
