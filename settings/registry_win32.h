// The registry port over advapi32, under HKEY_LOCAL_MACHINE. A 32-bit
// program reads and writes the 32-bit view, where the installer puts the
// settings.
#pragma once

#include "settings/registry_port.h"

class CRegistryWin32 : public RegistryPort {
public:
    bool Open(const char* path, uint32_t access, Key* key) override;
    QueryResult Query(Key key, const char* name, void* buffer, uint32_t* size) override;
    void SetDword(Key key, const char* name, uint32_t value) override;
    void Close(Key key) override;
};
