#include "log/log_file.h"

CLogFile::~CLogFile() { Close(); }

bool CLogFile::Open(FilePort& file, const std::string& path) {
    Close();
    if (!file.Open(path.c_str())) return false;
    m_file = &file;
    m_failed = false;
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
    // Straight to the system, which keeps what it was given when the
    // process is killed; one write a line costs about a microsecond (the
    // log-line benchmark), nothing beside the run's pauses.
    if (!out.empty() && !m_file->Write(out.data(), out.size())) m_failed = true;
    return !m_failed;
}

bool CLogFile::Close() {
    if (m_file == nullptr) return true;
    bool ok = !m_failed;
    if (!m_file->Close()) ok = false;
    m_file = nullptr;
    return ok;
}
