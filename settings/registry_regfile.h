// The registry port over a .reg text: the keys and values that the file
// would give HKEY_LOCAL_MACHINE on import. The text is read at the first
// open and kept for the run; a set reads it afresh, so that it edits the
// file as it stands, and replaces it at once, unless the value is already
// stored with that type and those bytes.
#pragma once

#include <map>
#include <ostream>
#include <set>
#include <string>

#include "settings/reg_file.h"
#include "settings/reg_file_store.h"
#include "settings/registry_port.h"

class RegFileRegistry : public RegistryPort {
public:
    // Problems with the file go to errors, one line each, once per run.
    RegFileRegistry(RegFileStore& store, std::ostream& errors);

    bool Open(const char* path, uint32_t access, Key* key) override;
    QueryResult Query(Key key, const char* name, void* buffer, uint32_t* size) override;
    void SetDword(Key key, const char* name, uint32_t value) override;
    void Close(Key key) override;

private:
    struct OpenKey {
        std::string path;
        uint32_t access;
    };

    void Load();
    void Report(const std::string& problem);

    RegFileStore& m_store;
    std::ostream& m_errors;
    RegFile m_document;
    bool m_loaded = false;
    std::map<Key, OpenKey> m_open;
    Key m_nextKey = 1;
    std::set<std::string> m_reported;
};
