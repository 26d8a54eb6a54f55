// The application as a process starts it: one run at a time on the whole
// machine (the boot task and an administrator's start, two double-clicks),
// and only with the bus-access library bound. A start that may not run
// touches nothing (no window, bus, registry or log) and ends with its exit
// code; it says why in a box only where someone can see one, since a box
// nobody sees waits for ever.
#pragma once

#include <cstdint>
#include <string>

#include "app/optimizer_app.h"
#include "platform/library_binding.h"

// The styles of the two refusal boxes: one OK button, an error icon for a
// missing library, an information icon for a run already busy (the Win32
// entry holds them to the system's values).
constexpr uint32_t kLibraryBoxStyle = 0x10;         // MB_OK | MB_ICONERROR
constexpr uint32_t kAlreadyRunningBoxStyle = 0x40;  // MB_OK | MB_ICONINFORMATION

// The mark of a running run, one for the whole machine: every session,
// session 0 of the boot task among them, sees the same one.
class InstanceLockPort {
public:
    virtual ~InstanceLockPort() = default;
    // True when this process now holds the mark and no other does; false
    // when another process holds it, or when that cannot be told. Held
    // until the process ends.
    virtual bool Acquire() = 0;
};

// The bus-access library's binding (platform/library_binding.h).
class BusLibraryPort {
public:
    virtual ~BusLibraryPort() = default;
    virtual BindResult Bind() = 0;
};

class CGuardedOptimizerApp : public COptimizerApp {
public:
    CGuardedOptimizerApp(Platform& platform, InstanceLockPort& lock, BusLibraryPort& library);

    // The mark first, so that a second start does not even load the
    // library; then the library; then the run.
    BOOL InitInstance() override;

private:
    // Sets the exit code and says why when the run may not start.
    bool MayRun();
    void Tell(const std::string& text, uint32_t style);

    UiPort& m_ui;
    InstanceLockPort& m_lock;
    BusLibraryPort& m_library;
};
