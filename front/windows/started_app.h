// The Windows program's application object as the process starts it: the
// one start (app/start.h) around the run, over the machine's mutex and the
// maker's library; a start that may not run says why in a box, and only
// where someone can see one, since a box nobody sees waits for ever.
// Portable, so that it is tested natively over fakes.
#pragma once

#include <cstdint>
#include <string>

#include "app/optimizer_app.h"
#include "app/start.h"
#include "front/windows/waiting_mark.h"
#include "platform/library_binding.h"

// The styles of the two refusal boxes: one OK button, an error icon for a
// missing library, an information icon for a run already busy (the Win32
// entry holds them to the system's values).
constexpr uint32_t kLibraryBoxStyle = 0x10;         // MB_OK | MB_ICONERROR
constexpr uint32_t kAlreadyRunningBoxStyle = 0x40;  // MB_OK | MB_ICONINFORMATION

// The bus-access library's binding (platform/library_binding.h).
class BusLibraryPort {
public:
    virtual ~BusLibraryPort() = default;
    virtual BindResult Bind() = 0;
};

// The maker's library as the start binds it; a failure is said in the
// words of QuorlinkuBindFailureText.
class LibraryBusBinding : public BusBindingPort {
public:
    explicit LibraryBusBinding(BusLibraryPort& library) : m_library(library) {}
    bool Bind(std::string* why) override;
    Outcome Unbound() const override { return Outcome::kNoLibrary; }

private:
    BusLibraryPort& m_library;
};

// A refusal in a box with no owner (no window of the run exists yet).
class RefusalBoxes : public RefusalPort {
public:
    explicit RefusalBoxes(UiPort& ui) : m_ui(ui) {}
    void Refused(Outcome outcome, const std::string& why) override;

private:
    UiPort& m_ui;
};

class CStartedOptimizerApp : public COptimizerApp {
public:
    // report, when given, is told every start's end (the event log).
    CStartedOptimizerApp(Platform& platform, WaitingRunMarkPort& mark, BusLibraryPort& library,
                         OutcomeReportPort* report = nullptr);

    // The start, with the run as its last step; the exit code from the
    // Windows program's list (front/windows/exit_codes.h). A start that
    // nobody watches waits for the mark (front/windows/waiting_mark.h).
    BOOL InitInstance() override;

private:
    UiPort& m_ui;
    WaitingRunMarkPort& m_mark;
    LibraryBusBinding m_binding;
    RefusalBoxes m_refusals;
    OutcomeReportPort* m_report;
};
