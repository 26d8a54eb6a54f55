// The two kinds of control the dialogs talk to.
#pragma once

#include "framework/progress_range.h"
#include "framework/wnd.h"

class CStatic : public CWnd {};

// msctls_progress32: the messages are sent as they are, and their results
// are not needed by anyone.
class CProgressCtrl : public CWnd {
public:
    void SetRange(int nLower, int nUpper) {
        SendMessage(PBM_SETRANGE, 0, static_cast<LPARAM>(PackProgressRange(nLower, nUpper)));
    }
    void SetPos(int nPos) { SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos), 0); }
    void SetStep(int nStep) { SendMessage(PBM_SETSTEP, static_cast<WPARAM>(nStep), 0); }
    void StepIt() { SendMessage(PBM_STEPIT, 0, 0); }
};
