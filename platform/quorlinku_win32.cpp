#include "platform/quorlinku_win32.h"

#include <vector>

#include "common/path.h"
#include "framework/afx_windows.h"

namespace {

const char* const kFunctionNames[] = {"pciConfigIn8", "pciConfigIn32", "pciConfigOut32",
                                      "pciMemoryOut32"};
constexpr size_t kFunctionCount = sizeof(kFunctionNames) / sizeof(kFunctionNames[0]);

class CWin32Loader : public LibraryLoader {
public:
    bool Load(const std::string& path) override {
        // A full path, and the library's own dependencies looked for beside it.
        m_hModule = ::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        return m_hModule != nullptr;
    }
    void* Find(const char* name) override {
        return reinterpret_cast<void*>(::GetProcAddress(m_hModule, name));
    }
    void Unload() override {
        if (m_hModule != nullptr) ::FreeLibrary(m_hModule);
        m_hModule = nullptr;
    }
    HMODULE Detach() {
        HMODULE hModule = m_hModule;
        m_hModule = nullptr;
        return hModule;
    }

private:
    HMODULE m_hModule = nullptr;
};

// A path that does not fit the buffer is no path: it is left out.
std::string ProgramFolder() {
    char path[MAX_PATH + 1];
    const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof(path));
    if (length == 0 || length >= sizeof(path) - 1) return std::string();
    return FolderOfPath(std::string(path, length), PathStyle::kWindows);
}

std::string SystemFolder() {
    char path[MAX_PATH + 1];
    const UINT length = ::GetSystemDirectoryA(path, sizeof(path));
    if (length == 0 || length >= sizeof(path)) return std::string();
    return std::string(path, length);
}

}  // namespace

CQuorlinkuLibrary::~CQuorlinkuLibrary() {
    if (m_hModule != nullptr) ::FreeLibrary(static_cast<HMODULE>(m_hModule));
}

BindResult CQuorlinkuLibrary::Bind() {
    CWin32Loader loader;
    void* slots[kFunctionCount] = {};
    const std::vector<std::string> folders = {ProgramFolder(), SystemFolder()};
    BindResult result =
        BindLibrary(loader, folders, QUORLINKU_DLL_NAME, kFunctionNames, slots, kFunctionCount);
    if (result.status != BindResult::kBound) return result;
    m_hModule = loader.Detach();
    m_pfnConfigIn8 = reinterpret_cast<PciConfigIn8Fn>(slots[0]);
    m_pfnConfigIn32 = reinterpret_cast<PciConfigIn32Fn>(slots[1]);
    m_pfnConfigOut32 = reinterpret_cast<PciConfigOut32Fn>(slots[2]);
    m_pfnMemoryOut32 = reinterpret_cast<PciMemoryOut32Fn>(slots[3]);
    return result;
}

void CQuorlinkuLibrary::ConfigIn32(uint32_t bus, uint32_t device, uint32_t function,
                                   uint32_t offset, uint32_t* value) {
    if (m_pfnConfigIn32 == nullptr) {
        *value = 0xFFFFFFFFu;
        return;
    }
    m_pfnConfigIn32(bus, device, function, offset, value);
}

void CQuorlinkuLibrary::ConfigIn8(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                                  uint8_t* value) {
    if (m_pfnConfigIn8 == nullptr) {
        *value = 0xFF;
        return;
    }
    m_pfnConfigIn8(bus, device, function, offset, value);
}

void CQuorlinkuLibrary::ConfigOut32(uint32_t bus, uint32_t device, uint32_t function,
                                    uint32_t offset, uint32_t value) {
    if (m_pfnConfigOut32 != nullptr) m_pfnConfigOut32(bus, device, function, offset, value);
}

void CQuorlinkuLibrary::MemoryOut32(uint32_t address, uint32_t value) {
    if (m_pfnMemoryOut32 != nullptr) m_pfnMemoryOut32(address, value);
}

std::string QuorlinkuBindFailureText(const BindResult& result) {
    return BindFailureText(result, QUORLINKU_DLL_NAME,
                           "Please reinstall the Quorlink driver software.");
}
