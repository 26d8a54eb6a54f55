// Port to the machine-wide registry (HKEY_LOCAL_MACHINE). The adapter only
// translates; the rules of what is read and written live in the settings store.
#pragma once

#include <cstdint>

class RegistryPort {
public:
    // The system's own access bits; the Win32 adapter asserts them.
    enum Access : uint32_t {
        kQueryValue = 1,  // KEY_QUERY_VALUE
        kSetValue = 2,    // KEY_SET_VALUE
    };
    enum class QueryResult {
        kOk,        // the value's bytes are in the buffer, *size holds their count
        kMissing,   // no such value (or the key cannot be read); buffer untouched
        kMoreData,  // the value is larger than *size; buffer contents undefined
    };
    using Key = uintptr_t;

    virtual ~RegistryPort() = default;

    // Opens an existing key under HKEY_LOCAL_MACHINE; never creates one.
    virtual bool Open(const char* path, uint32_t access, Key* key) = 0;
    // Raw bytes of a value, whatever its stored type; *size is in/out.
    virtual QueryResult Query(Key key, const char* name, void* buffer, uint32_t* size) = 0;
    // Stores a 4-byte REG_DWORD.
    virtual void SetDword(Key key, const char* name, uint32_t value) = 0;
    virtual void Close(Key key) = 0;
};
