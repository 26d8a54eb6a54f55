#include "log/log_file.h"

CLogFile::~CLogFile() { Close(); }

bool CLogFile::Open(FilePort& file, const std::string& path) {
    Close();
    if (!file.Open(path.c_str())) return false;
    m_file = &file;
    m_failed = false;
    m_buffer.clear();
    m_buffer.reserve(kBufferSize);
    return true;
}

bool CLogFile::WriteString(const std::string& text) {
    if (m_file == nullptr || m_failed) return false;
    std::string out;
    out.reserve(text.size() + 8);
    // Text mode: each "\n" goes out as CR LF; the runs between are copied whole.
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        out.append(text, start, end - start);
        out += "\r\n";
    }
    out.append(text, start, std::string::npos);
    if (m_buffer.size() + out.size() > kBufferSize && !Flush()) return false;
    if (out.size() > kBufferSize) {
        // Too long to buffer: straight to the file.
        if (!m_file->Write(out.data(), out.size())) m_failed = true;
        return !m_failed;
    }
    m_buffer += out;
    return true;
}

bool CLogFile::Flush() {
    if (m_buffer.empty()) return !m_failed;
    if (!m_failed && !m_file->Write(m_buffer.data(), m_buffer.size())) m_failed = true;
    m_buffer.clear();
    return !m_failed;
}

bool CLogFile::Close() {
    if (m_file == nullptr) return true;
    bool ok = Flush();
    if (!m_file->Close()) ok = false;
    m_file = nullptr;
    m_buffer.clear();
    return ok;
}
