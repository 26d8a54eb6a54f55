// Ports to what the user sees: the progress window, the not-found notice and
// the warning box. The run owns what it makes and deletes it when done.
#pragma once

#include <cstdint>
#include <memory>

// The style of the compatibility warning box: a warning icon, one OK
// button, modal to the application (MB_ICONWARNING | MB_OK | MB_APPLMODAL;
// the Win32 adapter holds it to the system's values).
constexpr uint32_t kWarningBoxStyle = 0x30;

// The modeless progress window (template IDD_PROGRESS). Deleting the object
// disposes of the window. After the user closed the window (Cancel) or when
// Create failed, the calls must do nothing; the adapter sees to that.
class ProgressWindowPort {
public:
    virtual ~ProgressWindowPort() = default;
    virtual bool Create(uint32_t templateId) = 0;  // no parent; shown at once
    virtual void SetRange(int32_t lower, int32_t upper) = 0;
    virtual void SetPos(int32_t position) = 0;
    virtual void SetStep(int32_t step) = 0;
    virtual void StepIt() = 0;
    virtual void SetStatus(const char* text) = 0;
};

// The modal not-found notice (template IDD_NOT_FOUND).
class NotFoundNoticePort {
public:
    virtual ~NotFoundNoticePort() = default;
    virtual void DoModal() = 0;
    // TRUE only when the box was ticked and the notice closed with OK.
    virtual bool DontShowAgain() const = 0;
};

class UiPort {
public:
    virtual ~UiPort() = default;
    // Whether a modal box may be shown. Where it would wait for an answer
    // that nobody can give (a hidden window station at boot), the run shows
    // none.
    virtual bool Interactive() = 0;
    // A new window object, no window yet; null when it cannot be made.
    virtual std::unique_ptr<ProgressWindowPort> NewProgressWindow() = 0;
    // A new notice object, not shown yet; null when it cannot be made.
    virtual std::unique_ptr<NotFoundNoticePort> NewNotFoundNotice() = 0;
    // A modal message box owned by the main window (none when null).
    virtual void MessageBox(ProgressWindowPort* owner, const char* text, const char* caption,
                            uint32_t style) = 0;
};
