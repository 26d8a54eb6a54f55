#include "settings/registry_regfile_posix.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "settings/atomic_file_posix.h"

RegFileRegistry::RegFileRegistry(std::string path, std::ostream& errors)
    : m_path(std::move(path)), m_errors(errors) {}

std::string RegFileRegistry::PathFrom(const char* environmentValue) {
    if (environmentValue != nullptr && *environmentValue != '\0') return environmentValue;
    return kDefaultPath;
}

void RegFileRegistry::Report(const std::string& problem) {
    const std::string line = "settings: " + m_path + ": " + problem;
    if (m_reported.insert(line).second) m_errors << line << '\n' << std::flush;
}

void RegFileRegistry::Load() {
    std::ifstream file(m_path, std::ios::binary);
    if (!file) {
        const int why = errno;
        m_document = RegFile();
        // No file is a machine without the keys; anything else is worth a word.
        if (why != ENOENT) Report(std::string("cannot be read: ") + std::strerror(why));
        return;
    }
    std::ostringstream content;
    content << file.rdbuf();
    m_document.Parse(content.str());
    for (const std::string& problem : m_document.Problems()) Report(problem);
}

bool RegFileRegistry::MayRewrite() const {
    // The rewrite needs the file and a new entry in its folder, like the
    // registry's KEY_SET_VALUE: a user without them is refused the open.
    const size_t slash = m_path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : m_path.substr(0, slash));
    return ::access(m_path.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK) == 0;
}

bool RegFileRegistry::Open(const char* path, uint32_t access, Key* key) {
    Load();
    if (!m_document.KeyExists(path)) return false;
    if ((access & kSetValue) != 0 && !MayRewrite()) return false;
    const Key handle = m_nextKey++;
    m_open[handle] = OpenKey{path, access};
    *key = handle;
    return true;
}

RegistryPort::QueryResult RegFileRegistry::Query(Key key, const char* name, void* buffer,
                                                 uint32_t* size) {
    const auto open = m_open.find(key);
    RegFile::Value value;
    if (open == m_open.end() || (open->second.access & kQueryValue) == 0 ||
        !m_document.Find(open->second.path, name, &value))
        return QueryResult::kMissing;
    const uint32_t needed = static_cast<uint32_t>(value.data.size());
    const uint32_t room = *size;
    *size = needed;
    if (needed > room) return QueryResult::kMoreData;
    std::memcpy(buffer, value.data.data(), needed);
    return QueryResult::kOk;
}

void RegFileRegistry::SetDword(Key key, const char* name, uint32_t value) {
    const auto open = m_open.find(key);
    if (open == m_open.end() || (open->second.access & kSetValue) == 0) return;
    Load();  // the file as it stands now, not as it stood at the open
    if (!m_document.KeyExists(open->second.path)) return;
    m_document.SetDword(open->second.path, name, value);
    std::string error;
    if (!ReplaceFileAtomically(m_path, m_document.Serialize(), &error)) Report(error);
}

void RegFileRegistry::Close(Key key) { m_open.erase(key); }
