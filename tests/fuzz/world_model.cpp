#include "world_model.h"

#include <cstring>

#include "settings/settings_store.h"

namespace {
constexpr uint32_t kQuorlinkBridge = 0x6A523B7D;
}

uint32_t WorldModel::Value(const std::string& path, const char* name, uint32_t start) const {
    const auto key = m_registry.find(path);
    if (key == m_registry.end()) return start;
    const auto value = key->second.find(name);
    if (value == key->second.end() || value->second.bytes.size() > 4) return start;
    std::memcpy(&start, value->second.bytes.data(), value->second.bytes.size());
    return start;
}

int32_t WorldModel::DeviceSetting(uint32_t id, const char* name) const {
    return static_cast<int32_t>(Value(settings::DeviceKeyPath(id), name, 0xFFFFFFFF));
}

std::string WorldModel::LogPath() const {
    std::string directory;
    const auto key = m_registry.find(settings::kBaseKey);
    if (key != m_registry.end()) {
        const auto value = key->second.find(settings::kInstallDir);
        // The 256-byte buffer, zero-filled: a text that does not end in it
        // is not used.
        if (value != key->second.end() && value->second.bytes.size() <= 256) {
            std::string buffer = value->second.bytes;
            buffer.resize(256, '\0');
            const size_t end = buffer.find('\0');
            if (end != std::string::npos) directory = buffer.substr(0, end);
        }
    }
    return directory + "\\quorlink.log";
}

WorldModel::WorldModel(const MachineSpace& machine, const RegistryKeys& registry)
    : m_machine(machine), m_registry(registry) {
    const uint32_t mask = Value(settings::kBaseKey, settings::kRevisionMask, 2);
    const uint32_t offset = Value(settings::kBaseKey, settings::kRevisionOffset, 0x60);
    m_search.reserve(255 * 32);
    for (uint32_t bus = 0; bus < 255 && !m_revisionTwo; ++bus) {
        for (uint32_t device = 0; device < 32 && !m_revisionTwo; ++device) {
            const uint32_t id = Read32(bus, device, 0);
            m_search.push_back({BusAccess::kIn32, bus, device, 0, 0, id});
            if (id != kQuorlinkBridge) continue;
            m_bridgePresent = true;
            const uint32_t revision = Read32(bus, device, offset);
            m_search.push_back({BusAccess::kIn32, bus, device, 0, offset, revision});
            m_revisionTwo = (revision & mask) == 0;
        }
    }
}

bool WorldModel::Confirmable(uint32_t bus, uint32_t device) const {
    const uint32_t id = Read32(bus, device, 0);
    if ((id & 0xFFFF) != 0x3B7D) return false;
    const int32_t verdict = DeviceSetting(id, settings::kIsTesk);
    if (verdict != -1 && verdict != 2) return verdict != 0;
    uint32_t mask = 0;
    if (Read32(bus, device, 0x10) != 0) mask |= 0x80;
    if (Read32(bus, device, 0x14) != 0) mask |= 0x8000;
    return (Read32(bus, device, 0x40) & mask) == mask;
}

bool WorldModel::StocrAddress(uint32_t bus, uint32_t device, uint32_t* address) const {
    uint32_t bar = Read32(bus, device, 0x10);
    uint32_t upper = Read32(bus, device, 0x14);
    if (bar == 0) {
        bar = Read32(bus, device, 0x14);
        upper = Read32(bus, device, 0x18);
    }
    const bool memory = (bar & 0x1) == 0;
    const bool sixtyFour = memory && ((bar >> 1) & 0x3) == 0x2;
    const uint64_t base = bar & 0xFFFFFFF0u;
    if (!memory || base == 0 || (sixtyFour && upper != 0)) return false;
    // The register's four bytes must lie below 4 GB, not wrap round to 0.
    if (base + 0x30 + 4 > (uint64_t{1} << 32)) return false;
    *address = static_cast<uint32_t>(base + 0x30);
    return true;
}
