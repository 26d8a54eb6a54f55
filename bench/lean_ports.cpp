#include "bench/lean_ports.h"

#include <cstring>

#include "benchmark/benchmark.h"

LeanBus::Space* LeanBus::Find(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                              uint32_t width) {
    if (bus > 255 || device > 31 || function != 0 || offset > 256 - width) return nullptr;
    return m_slots[bus * 32 + device].get();
}

void LeanBus::ConfigIn32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                         uint32_t* value) {
    const Space* space = Find(bus, device, function, offset, 4);
    if (space == nullptr) {
        *value = 0xFFFFFFFF;
        return;
    }
    std::memcpy(value, space->data() + offset, 4);
}

void LeanBus::ConfigIn8(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                        uint8_t* value) {
    const Space* space = Find(bus, device, function, offset, 1);
    *value = space == nullptr ? 0xFF : (*space)[offset];
}

void LeanBus::ConfigOut32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                          uint32_t value) {
    Space* space = Find(bus, device, function, offset, 4);
    if (space != nullptr) std::memcpy(space->data() + offset, &value, 4);
}

void LeanBus::MemoryOut32(uint32_t, uint32_t) { ++memoryWrites; }

void LeanBus::AddDevice(uint32_t bus, uint32_t device, uint32_t id) {
    m_slots[bus * 32 + device] = std::make_unique<Space>();
    m_slots[bus * 32 + device]->fill(0);
    Set32(bus, device, 0, id);
}

void LeanBus::Set32(uint32_t bus, uint32_t device, uint32_t offset, uint32_t value) {
    ConfigOut32(bus, device, 0, offset, value);
}

void LeanBus::Set8(uint32_t bus, uint32_t device, uint32_t offset, uint8_t value) {
    Space* space = Find(bus, device, 0, offset, 1);
    if (space != nullptr) (*space)[offset] = value;
}

bool LeanRegistry::Open(const char* path, uint32_t, Key* key) {
    const auto it = m_index.find(path);
    if (it == m_index.end()) return false;
    *key = it->second;
    return true;
}

RegistryPort::QueryResult LeanRegistry::Query(Key key, const char* name, void* buffer,
                                              uint32_t* size) {
    for (const auto& [valueName, bytes] : m_keys[key]) {
        if (valueName != name) continue;
        if (bytes.size() > *size) {
            *size = static_cast<uint32_t>(bytes.size());
            return QueryResult::kMoreData;
        }
        std::memcpy(buffer, bytes.data(), bytes.size());
        *size = static_cast<uint32_t>(bytes.size());
        return QueryResult::kOk;
    }
    return QueryResult::kMissing;
}

void LeanRegistry::SetDword(Key key, const char* name, uint32_t value) {
    for (auto& [valueName, bytes] : m_keys[key])
        if (valueName == name) {
            bytes.assign(reinterpret_cast<const char*>(&value), 4);
            return;
        }
    m_keys[key].emplace_back(name, std::string(reinterpret_cast<const char*>(&value), 4));
}

LeanRegistry::Values& LeanRegistry::KeyAt(const std::string& path) {
    const auto it = m_index.find(path);
    if (it != m_index.end()) return m_keys[it->second];
    m_paths.push_back(path);
    m_index.emplace(m_paths.back(), m_keys.size());
    m_keys.emplace_back();
    return m_keys.back();
}

void LeanRegistry::SetDwordValue(const std::string& path, const std::string& name, uint32_t value) {
    KeyAt(path).emplace_back(name, std::string(reinterpret_cast<const char*>(&value), 4));
}

void LeanRegistry::SetString(const std::string& path, const std::string& name,
                             const std::string& text) {
    KeyAt(path).emplace_back(name, text + '\0');
}

bool NullFile::Write(const char* data, size_t size) {
    benchmark::DoNotOptimize(data);
    bytes += size;
    return true;
}

std::unique_ptr<ProgressWindowPort> NullUi::NewProgressWindow() {
    return std::make_unique<NullWindow>();
}

std::unique_ptr<NotFoundNoticePort> NullUi::NewNotFoundNotice() {
    return std::make_unique<NullNotice>();
}
