// The log file on a POSIX system: created or emptied, write only, held with
// an exclusive flock while open so that a second run cannot empty it.
#pragma once

#include "log/file_port.h"

class PosixFile : public FilePort {
public:
    PosixFile() = default;
    ~PosixFile() override;
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    bool Open(const char* path) override;
    bool Write(const char* data, size_t size) override;
    bool Close() override;

private:
    int m_fd = -1;
};
