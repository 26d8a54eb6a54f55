// The mark of a running run over a named mutex in the Global\ namespace, so
// that the boot task in session 0 and a user's session see the same one.
#pragma once

#include <cstdint>

#include "front/windows/waiting_mark.h"

class CInstanceLockWin32 : public WaitingRunMarkPort {
public:
    CInstanceLockWin32() = default;
    ~CInstanceLockWin32() override;
    CInstanceLockWin32(const CInstanceLockWin32&) = delete;
    CInstanceLockWin32& operator=(const CInstanceLockWin32&) = delete;

    // kTaken when this process now holds the mutex and no other does; kBusy
    // when another still holds it at the end of the wait, or when that
    // cannot be told (a mutex of that name that cannot be opened belongs to
    // someone else). Every kind holds it alone.
    Taken Take(MarkKind kind, std::string* why) override;
    void Release() override;
    void WaitUpTo(uint32_t boundMs) override { m_boundMs = boundMs; }

    // In the Global\ namespace, which every session sees (session 0 of the
    // boot task among them), and a plain name there.
    static constexpr const wchar_t* kMutexName = L"Global\\Vexmoor.Quorlink.Optimizer.Run";

private:
    void* m_hMutex = nullptr;
    uint32_t m_boundMs = 0;
};
