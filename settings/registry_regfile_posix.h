// The registry port over a .reg text file: the keys and values that the
// file would give HKEY_LOCAL_MACHINE on import. The file is read afresh at
// every open, and a set rewrites it at once, atomically.
#pragma once

#include <map>
#include <ostream>
#include <set>
#include <string>

#include "settings/reg_file_posix.h"
#include "settings/registry_port.h"

class RegFileRegistry : public RegistryPort {
public:
    static constexpr const char* kDefaultPath = "/etc/vexmoor/quorlink.reg";

    // Problems with the file go to errors, one line each, once per run.
    RegFileRegistry(std::string path, std::ostream& errors);

    // The file that QUORLINK_SETTINGS names, else the machine's own.
    static std::string PathFrom(const char* environmentValue);

    bool Open(const char* path, uint32_t access, Key* key) override;
    QueryResult Query(Key key, const char* name, void* buffer, uint32_t* size) override;
    void SetDword(Key key, const char* name, uint32_t value) override;
    void Close(Key key) override;

    const std::string& FilePath() const { return m_path; }

private:
    struct OpenKey {
        std::string path;
        uint32_t access;
    };

    void Load();
    bool MayRewrite() const;
    void Report(const std::string& problem);

    std::string m_path;
    std::ostream& m_errors;
    RegFile m_document;
    std::map<Key, OpenKey> m_open;
    Key m_nextKey = 1;
    std::set<std::string> m_reported;
};
