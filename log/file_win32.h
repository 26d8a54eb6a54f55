// The log file port over CreateFileA: created or emptied, write only, and
// shared with nobody while open.
#pragma once

#include "log/file_port.h"

class CFileWin32 : public FilePort {
public:
    CFileWin32() = default;
    ~CFileWin32() override;
    CFileWin32(const CFileWin32&) = delete;
    CFileWin32& operator=(const CFileWin32&) = delete;

    bool Open(const char* path) override;
    bool Write(const char* data, size_t size) override;
    bool Close() override;

private:
    void* m_hFile = nullptr;  // null or INVALID_HANDLE_VALUE while closed
    bool IsOpen() const;
};
