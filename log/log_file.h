// The log's text file: buffered, text mode (each "\n" goes out as CR LF),
// over a FilePort. The buffer only ever holds whole lines, so a write that
// fails never leaves half a line behind a good one.
#pragma once

#include <cstddef>
#include <string>

#include "log/file_port.h"

class CLogFile {
public:
    static constexpr size_t kBufferSize = 4096;

    CLogFile() = default;
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Created or emptied, exclusive, write only. False when it cannot be.
    bool Open(FilePort& file, const std::string& path);
    // One or more whole lines; false once a write to the file failed.
    bool WriteString(const std::string& text);
    // Writes out what is buffered and closes; does nothing when not open.
    bool Close();

private:
    bool Flush();

    FilePort* m_file = nullptr;
    std::string m_buffer;
    bool m_failed = false;
};
