// The settings store: every registry read and write of the run.
#include "settings/settings_store.h"

#include <cstdio>
#include <cstring>

#include "app/optimizer_app.h"

namespace {

// Reads a 4-byte value into *field. Its bytes land as stored whatever its
// type; a value that does not fit leaves the field as it was.
void QueryDword(RegistryPort& registry, RegistryPort::Key key, const char* name, uint32_t* field) {
    uint32_t word = *field;
    uint32_t size = sizeof word;
    if (registry.Query(key, name, &word, &size) == RegistryPort::QueryResult::kOk) *field = word;
}

}  // namespace

std::string settings::DeviceKeyPath(uint32_t id) {
    // "%08X" by hand: the walk builds a path for every device it finds, and
    // printf's machinery cost more than the rest of a slot.
    static const char kDigits[] = "0123456789ABCDEF";
    std::string path;
    path.reserve(std::strlen(kBaseKey) + 8);
    path += kBaseKey;
    for (int shift = 28; shift >= 0; shift -= 4) path += kDigits[(id >> shift) & 0xF];
    return path;
}

std::string COptimizerApp::ReadGlobalSettings() {
    RegistryPort& registry = m_platform.registry;
    RegistryPort::Key key = 0;
    if (!registry.Open(settings::kBaseKey, RegistryPort::kQueryValue, &key)) return std::string();

    QueryDword(registry, key, settings::kRevisionMask, &m_dwRevisionMask);
    QueryDword(registry, key, settings::kRevisionOffset, &m_dwRevisionOffset);

    char buffer[settings::kInstallDirBufferSize];
    std::memset(buffer, 0, sizeof buffer);
    uint32_t size = sizeof buffer;
    const RegistryPort::QueryResult result =
        registry.Query(key, settings::kInstallDir, buffer, &size);
    registry.Close(key);

    // A directory that does not fit, or fills the buffer without ending in
    // it, is not used: the log would otherwise go to a cut-off path.
    if (result != RegistryPort::QueryResult::kOk) return std::string();
    const void* end = std::memchr(buffer, '\0', sizeof buffer);
    if (end == nullptr) return std::string();
    return std::string(buffer, static_cast<size_t>(static_cast<const char*>(end) - buffer));
}

int32_t COptimizerApp::GetDeviceSetting(uint32_t id, const char* valueName) {
    RegistryPort& registry = m_platform.registry;
    RegistryPort::Key key = 0;
    if (!registry.Open(settings::DeviceKeyPath(id).c_str(), RegistryPort::kQueryValue, &key))
        return -1;
    uint32_t result = 0xFFFFFFFF;
    QueryDword(registry, key, valueName, &result);
    registry.Close(key);
    return static_cast<int32_t>(result);
}

uint32_t COptimizerApp::ReadNotFoundFlag() {
    RegistryPort& registry = m_platform.registry;
    uint32_t flag = 1;
    RegistryPort::Key key = 0;
    if (registry.Open(settings::kBaseKey, RegistryPort::kQueryValue, &key)) {
        QueryDword(registry, key, settings::kDoNotFoundWarning, &flag);
        registry.Close(key);
    }
    return flag;
}

void COptimizerApp::WriteNotFoundFlag(uint32_t value) {
    RegistryPort& registry = m_platform.registry;
    RegistryPort::Key key = 0;
    if (registry.Open(settings::kBaseKey, RegistryPort::kSetValue, &key)) {
        registry.SetDword(key, settings::kDoNotFoundWarning, value);
        registry.Close(key);
    }
}
