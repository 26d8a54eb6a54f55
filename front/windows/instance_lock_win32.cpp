#include "front/windows/instance_lock_win32.h"

#include "framework/afx_windows.h"
// After windows.h, which it needs.
#include <sddl.h>

namespace {

// SYSTEM and the administrators may take it, whoever made it first: the
// default of a SYSTEM process would let an administrator's start see the
// boot task's mutex but never open it.
constexpr const wchar_t* kMutexAccess = L"D:(A;;GA;;;SY)(A;;GA;;;BA)";

// How often a mutex that cannot be opened is tried again.
constexpr DWORD kRetryMs = 500;

// The mutex of the run, made or opened; null when a mutex of that name
// cannot be opened, which then belongs to someone else.
HANDLE OpenRunMutex() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), nullptr, FALSE};
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(kMutexAccess, SDDL_REVISION_1,
                                                               &descriptor, nullptr))
        attributes.lpSecurityDescriptor = descriptor;
    HANDLE hMutex = ::CreateMutexW(&attributes, FALSE, CInstanceLockWin32::kMutexName);
    if (descriptor != nullptr) ::LocalFree(descriptor);
    return hMutex;
}

}  // namespace

CInstanceLockWin32::~CInstanceLockWin32() { Release(); }

void CInstanceLockWin32::Release() {
    if (m_hMutex == nullptr) return;
    ::ReleaseMutex(m_hMutex);
    ::CloseHandle(m_hMutex);
    m_hMutex = nullptr;
}

RunMarkPort::Taken CInstanceLockWin32::Take(MarkKind, std::string*) {
    if (m_hMutex != nullptr) return Taken::kTaken;
    const ULONGLONG began = ::GetTickCount64();
    for (;;) {
        const ULONGLONG waited = ::GetTickCount64() - began;
        const DWORD left = waited >= m_boundMs ? 0 : static_cast<DWORD>(m_boundMs - waited);
        HANDLE hMutex = OpenRunMutex();
        if (hMutex != nullptr) {
            // Woken the moment the holder lets go. Abandoned: the run that
            // held it was killed, and the mark is ours now.
            const DWORD got = ::WaitForSingleObject(hMutex, left);
            if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
                m_hMutex = hMutex;
                return Taken::kTaken;
            }
            ::CloseHandle(hMutex);
            return Taken::kBusy;
        }
        // Someone else's mutex cannot be waited on: tried again until it is
        // gone (its last handle closed) or the wait is over.
        if (left == 0) return Taken::kBusy;
        ::Sleep(left < kRetryMs ? left : kRetryMs);
    }
}
