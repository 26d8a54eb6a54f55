// The log's text file, text mode (each "\n" goes out as CR LF), over a
// FilePort. Nothing is held back: each call's text goes to the file in one
// write, so a run that ends abnormally (killed at boot, a crash) leaves
// every line it logged before the end.
#pragma once

#include <string>

#include "log/file_port.h"

class CLogFile {
public:
    CLogFile() = default;
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Created or emptied, exclusive, write only. False when it cannot be.
    bool Open(FilePort& file, const std::string& path);
    // One or more whole lines, written at once; false once a write to the
    // file failed, and nothing is written after that.
    bool WriteString(const std::string& text);
    // Closes; does nothing when not open.
    bool Close();

private:
    FilePort* m_file = nullptr;
    bool m_failed = false;
};
