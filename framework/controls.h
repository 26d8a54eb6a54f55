// The two kinds of control the dialogs talk to.
#pragma once

#include "framework/progress_range.h"
#include "framework/wnd.h"

// The packing is the system's own MAKELPARAM, cut halves and all.
static_assert(PackProgressRange(0, 32) == static_cast<uint32_t>(MAKELPARAM(0, 32)), "range");
static_assert(PackProgressRange(-1, 0x12345) == static_cast<uint32_t>(MAKELPARAM(-1, 0x12345)),
              "range bounds beyond 16 bits");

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
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS, 0, 0)); }
    // The upper bound as the bar holds it (16 bits of what it was given).
    int GetUpper() const { return static_cast<int>(SendMessage(PBM_GETRANGE, FALSE, 0)); }
};
