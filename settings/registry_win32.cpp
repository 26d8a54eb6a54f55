#include "settings/registry_win32.h"

#include "framework/afx_windows.h"

// The port's access bits go to the system as they are.
static_assert(RegistryPort::kQueryValue == KEY_QUERY_VALUE, "KEY_QUERY_VALUE");
static_assert(RegistryPort::kSetValue == KEY_SET_VALUE, "KEY_SET_VALUE");

namespace {
HKEY ToHkey(RegistryPort::Key key) { return reinterpret_cast<HKEY>(key); }
}  // namespace

bool CRegistryWin32::Open(const char* path, uint32_t access, Key* key) {
    // Open only: a missing key stays missing.
    HKEY hKey = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, static_cast<REGSAM>(access), &hKey) !=
        ERROR_SUCCESS) {
        return false;
    }
    *key = reinterpret_cast<Key>(hKey);
    return true;
}

RegistryPort::QueryResult CRegistryWin32::Query(Key key, const char* name, void* buffer,
                                                uint32_t* size) {
    DWORD type = 0;
    DWORD cb = *size;
    const LONG result =
        ::RegQueryValueExA(ToHkey(key), name, nullptr, &type, static_cast<BYTE*>(buffer), &cb);
    *size = cb;
    if (result == ERROR_SUCCESS) return QueryResult::kOk;
    if (result == ERROR_MORE_DATA) return QueryResult::kMoreData;
    return QueryResult::kMissing;
}

void CRegistryWin32::SetDword(Key key, const char* name, uint32_t value) {
    const DWORD data = value;
    ::RegSetValueExA(ToHkey(key), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                     sizeof(data));
}

void CRegistryWin32::Close(Key key) { ::RegCloseKey(ToHkey(key)); }
