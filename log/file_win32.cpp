#include "log/file_win32.h"

#include "framework/afx_windows.h"

CFileWin32::~CFileWin32() { Close(); }

bool CFileWin32::IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE && m_hFile != nullptr; }

bool CFileWin32::Open(const char* path) {
    Close();
    // No sharing: another program cannot open the log while the run holds
    // it, and the open fails while another program holds it.
    HANDLE hFile = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    m_hFile = hFile;
    return IsOpen();
}

bool CFileWin32::Write(const char* data, size_t size) {
    if (!IsOpen()) return false;
    while (size > 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        // A full disk shows as a failed call or as fewer bytes than asked.
        if (!::WriteFile(m_hFile, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

bool CFileWin32::Close() {
    if (!IsOpen()) return true;
    const BOOL closed = ::CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    return closed != FALSE;
}
