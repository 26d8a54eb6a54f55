#include "fuzz_scenario.h"

#include <string>
#include <vector>

#include "byte_reader.h"
#include "settings/settings_store.h"

namespace {

constexpr uint32_t kQuorlinkBridge = 0x6A523B7D;
// Identifier words that several devices and per-device keys share.
constexpr uint32_t kKnownIds[4] = {0x12343B7D, 0x00013B7D, 0xABCD3B7D, kQuorlinkBridge};

enum Flag : uint8_t {
    kHasBaseKey = 0x01,
    kLogOpenFails = 0x02,
    kDiskFills = 0x04,
    kTickBox = 0x08,
    kCloseWithOk = 0x10,
    kNoWindow = 0x20,
    kNoNotice = 0x40,
    kUnattended = 0x80,  // nobody can see a box
};

uint32_t Identity(ByteReader& in, uint8_t kind) {
    switch (kind & 0x3) {
        case 0: return in.U32();
        case 1: return (uint32_t{in.U16()} << 16) | 0x3B7D;  // any Vexmoor device
        case 2: return kQuorlinkBridge;
        default: return kKnownIds[in.U8() % 4];
    }
}

uint8_t HeaderType(ByteReader& in, uint8_t kind) {
    static const uint8_t kTypes[7] = {0x00, 0x01, 0x81, 0x80, 0x02, 0x7F, 0xFF};
    const uint8_t pick = (kind >> 2) & 0x7;
    return pick < 7 ? kTypes[pick] : in.U8();
}

uint32_t Bar(ByteReader& in, uint8_t mode) {
    // Registers that real and broken firmware leave behind: all ones, flags
    // only, 64-bit, I/O, windows near the top of the 32-bit space.
    static const uint32_t kOdd[8] = {0xFFFFFFFF, 0xFFFFFFF0, 0x00000008, 0x00000004,
                                     0xE000000C, 0x0000E001, 0xFFFFFFD4, 0xFFFFFFC0};
    switch (mode & 0x3) {
        case 0: return 0;
        case 1: return 0xE0000000u + (uint32_t{in.U16()} << 12);  // a 32-bit memory window
        case 2: return kOdd[in.U8() % 8];
        default: return in.U32();
    }
}

uint32_t DeviceWord(ByteReader& in, uint8_t mode) {
    switch (mode & 0x3) {
        case 0: return 0;
        case 1: return 0xFFFFFFFF;
        case 2: return 0x00008080;
        default: return in.U32();
    }
}

void DecodeDevice(ByteReader& in, Rig& rig, std::vector<uint32_t>* ids) {
    const uint8_t bus = in.U8();
    const uint8_t device = in.U8() & 0x1F;
    const uint8_t kind = in.U8();
    const uint32_t id = Identity(in, kind);
    const uint8_t headerType = HeaderType(in, kind);
    const uint8_t secondary = in.U8();
    const uint8_t modes = in.U8();

    rig.bus.AddDevice(bus, device, id);
    rig.bus.Set32(bus, device, 0x10, Bar(in, modes));
    rig.bus.Set32(bus, device, 0x14, Bar(in, modes >> 2));
    rig.bus.Set32(bus, device, 0x18, Bar(in, modes >> 4));
    rig.bus.Set32(bus, device, 0x40, DeviceWord(in, modes >> 6));
    rig.bus.Set32(bus, device, 0x0C, in.U32());
    rig.bus.Set32(bus, device, 0x60, in.U32());
    rig.bus.Set8(bus, device, 0x0E, headerType);
    rig.bus.Set8(bus, device, 0x19, secondary);
    for (int pokes = kind >> 5; pokes > 0; --pokes) {
        const uint32_t offset = in.U16() & 0xFFC;
        rig.bus.Set32(bus, device, offset, in.U32());
    }
    ids->push_back(id);
}

std::string KeyPath(ByteReader& in, const std::vector<uint32_t>& ids) {
    const uint8_t pick = in.U8() % 8;
    if (pick <= 2) return settings::kBaseKey;
    if (pick <= 5) {
        const uint8_t index = in.U8();
        return ids.empty() ? std::string(settings::kBaseKey)
                           : settings::DeviceKeyPath(ids[index % ids.size()]);
    }
    if (pick == 6) return settings::DeviceKeyPath(kKnownIds[in.U8() % 4]);
    return settings::DeviceKeyPath(in.U32());
}

const char* ValueName(uint8_t pick) {
    static const char* const kNames[9] = {settings::kRevisionMask, settings::kRevisionOffset,
                                          settings::kInstallDir,   settings::kDoNotFoundWarning,
                                          settings::kIsTesk,       settings::kDoCacheLine,
                                          settings::kDoStocr,      settings::kDoCompatibilityCheck,
                                          "unknownValue"};
    return kNames[pick % 9];
}

uint32_t ValueType(ByteReader& in) {
    switch (in.U8() % 4) {
        case 0: return FakeRegistry::kDword;
        case 1: return FakeRegistry::kSz;
        case 2: return FakeRegistry::kBinary;
        default: return in.U8();
    }
}

std::string ValueBytes(ByteReader& in) {
    static const uint32_t kWords[11] = {0,    1,    2,          3,          5,         0x10,
                                        0x60, 0x64, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF0};
    const uint8_t pick = in.U8();
    switch (pick % 4) {
        case 0: {
            const uint8_t w = in.U8() % 12;
            const uint32_t word = w < 11 ? kWords[w] : in.U32();
            return std::string(reinterpret_cast<const char*>(&word), 4);
        }
        case 1: return in.Bytes(in.U8());
        case 2: {
            // A directory around the 256-byte buffer's size, ended or not.
            std::string text = "C:\\";
            const size_t length = 250 + in.U8() % 70;
            while (text.size() < length) text += static_cast<char>('a' + text.size() % 26);
            if ((pick >> 2) & 1) text += '\0';
            return text;
        }
        default: return in.Bytes(pick >> 2);
    }
}

}  // namespace

Scenario DecodeScenario(const uint8_t* data, size_t size, Rig& rig) {
    ByteReader in(data, size);
    Scenario scenario;

    const uint8_t flags = in.U8();
    scenario.logOpenFails = flags & kLogOpenFails;
    if (flags & kDiskFills) scenario.diskCapacity = in.U16();
    rig.file.failOpen = scenario.logOpenFails;
    rig.file.capacity = scenario.diskCapacity;
    rig.ui.tickBox = flags & kTickBox;
    rig.ui.closeWithOk = flags & kCloseWithOk;
    rig.ui.makeWindow = !(flags & kNoWindow);
    rig.ui.makeNotice = !(flags & kNoNotice);
    rig.ui.interactive = !(flags & kUnattended);
    // Month names of every length, so the stamp's width varies.
    rig.clock.time.month = 1 + in.U8() % 12;
    rig.clock.time.day = 1 + in.U8() % 31;

    std::vector<uint32_t> ids;
    for (int devices = in.U8() % 65; devices > 0; --devices) DecodeDevice(in, rig, &ids);

    const bool baseKey = flags & kHasBaseKey;
    if (baseKey) rig.registry.AddKey(settings::kBaseKey);
    for (int values = in.U8() % 33; values > 0; --values) {
        const std::string path = KeyPath(in, ids);
        const char* name = ValueName(in.U8());
        const uint32_t type = ValueType(in);
        const std::string bytes = ValueBytes(in);
        // No subkey without its parent.
        if (baseKey) rig.registry.SetRaw(path, name, type, bytes);
    }
    return scenario;
}
