// Port to one plain output file: the bytes go out as given (text mode and
// buffering are the log file's own business, see log_file.h).
#pragma once

#include <cstddef>

class FilePort {
public:
    virtual ~FilePort() = default;

    // Creates the file or empties an existing one, for writing only, shared
    // with nobody while it is open. Never creates a folder. False on failure.
    virtual bool Open(const char* path) = 0;
    // Writes all bytes or reports failure (a full disk, a lost handle).
    virtual bool Write(const char* data, size_t size) = 0;
    // False when the last bytes could not be written out.
    virtual bool Close() = 0;
};
