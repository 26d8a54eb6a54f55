#include "run_invariants.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "settings/settings_store.h"

namespace {

constexpr size_t kSlots = 256 * 32;
// Search plus a walk of every bus once, with room for each slot's reads.
constexpr size_t kAccessBound = 255 * 32 * 2 + kSlots * 16;

[[noreturn]] void Violation(const char* what, const std::string& detail = std::string()) {
    std::fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
    __builtin_trap();
}

// The detail is only worked out when the invariant broke.
#define EXPECT(holds, what, ...)                      \
    do {                                              \
        if (!(holds)) Violation(what, ##__VA_ARGS__); \
    } while (false)

std::string Slot(uint32_t bus, uint32_t device) {
    return "at " + std::to_string(bus) + ":" + std::to_string(device);
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

bool IsDigits(const std::string& s, size_t pos, size_t count) {
    if (pos + count > s.size()) return false;
    for (size_t i = pos; i < pos + count; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// "[DD Month YYYY HH:MM:SS] text" without its line end; returns the text.
bool ParseLine(const std::string& line, std::string* text) {
    static const char* const kMonths[12] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
    if (line.size() < 4 || line[0] != '[' || !IsDigits(line, 1, 2) || line[3] != ' ') return false;
    size_t pos = 4;
    bool month = false;
    for (const char* name : kMonths) {
        const size_t n = std::strlen(name);
        if (line.compare(pos, n, name) == 0 && line.size() > pos + n && line[pos + n] == ' ') {
            pos += n + 1;
            month = true;
            break;
        }
    }
    if (!month || !IsDigits(line, pos, 4) || line.size() < pos + 15) return false;
    const std::string clock = line.substr(pos + 4, 11);  // " HH:MM:SS] "
    if (clock[0] != ' ' || !IsDigits(clock, 1, 2) || clock[3] != ':' || !IsDigits(clock, 4, 2) ||
        clock[6] != ':' || !IsDigits(clock, 7, 2) || clock[9] != ']' || clock[10] != ' ')
        return false;
    *text = line.substr(pos + 15);
    return text->find_first_of("\r\n") == std::string::npos;
}

void CheckLog(const Scenario& scenario, const WorldModel& world, const Rig& rig) {
    EXPECT(rig.file.path == world.LogPath(), "log path", rig.file.path);
    EXPECT(!rig.file.open, "log left open");
    const std::string& bytes = rig.file.bytes;
    if (scenario.logOpenFails) {
        EXPECT(bytes.empty(), "bytes in a log that never opened");
        return;
    }
    std::vector<std::string> texts;
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t end = bytes.find("\r\n", pos);
        if (end == std::string::npos) {
            // Only a full disk may cut the last line, and only where it filled.
            const std::string tail = bytes.substr(pos);
            EXPECT(scenario.diskCapacity >= 0 &&
                       bytes.size() == static_cast<size_t>(scenario.diskCapacity) &&
                       tail[0] == '[' && tail.find('\n') == std::string::npos,
                   "a cut line in the log", tail);
            break;
        }
        std::string text;
        EXPECT(ParseLine(bytes.substr(pos, end - pos), &text), "not a whole log line",
               bytes.substr(pos, end - pos));
        texts.push_back(text);
        pos = end + 2;
    }
    if (scenario.diskCapacity >= 0) {
        EXPECT(bytes.size() <= static_cast<size_t>(scenario.diskCapacity), "past the full disk");
        return;
    }
    EXPECT(!texts.empty() && texts.front() == "Quorlink Utility starting", "first log line");
    EXPECT(texts.back() == "Quorlink Utility exiting", "last log line", texts.back());
    if (!world.BridgePresent())
        EXPECT(texts.size() == 3 && texts[1] == "Quorlink Interface not found",
               "lines of a run without a bridge");
}

void CheckUi(const WorldModel& world, const Rig& rig) {
    EXPECT(rig.ui.noticesShown <= 1, "notice shown twice");
    EXPECT(rig.ui.boxes.size() <= 1, "warning box shown twice");
    EXPECT(rig.ui.windowsAlive == 0 && rig.ui.noticesAlive == 0, "window or notice not disposed");
    if (rig.ui.noticesShown == 1)
        EXPECT(!world.BridgePresent() &&
                   world.Value(settings::kBaseKey, settings::kDoNotFoundWarning, 1) != 0,
               "notice shown where it is not due");
    if (!rig.ui.boxes.empty()) EXPECT(world.RevisionTwo(), "warning box without revision 2");
    if (!rig.ui.interactive)
        EXPECT(rig.ui.noticesShown == 0 && rig.ui.boxes.empty(), "a box where nobody sees it");
}

void CheckRegistry(const RegistryKeys& before, const Rig& rig) {
    EXPECT(rig.registry.openKeys == 0, "registry key left open");
    const RegistryKeys& after = rig.registry.keys;
    EXPECT(after.size() == before.size(), "registry key created");
    for (const auto& [path, values] : after) {
        const auto old = before.find(path);
        EXPECT(old != before.end(), "registry key created", path);
        for (const auto& [name, value] : values) {
            const auto was = old->second.find(name);
            const bool same = was != old->second.end() && was->second.type == value.type &&
                              was->second.bytes == value.bytes;
            if (same) continue;
            // The one value the run writes: the not-found flag, 0 or 1.
            uint32_t word = 2;
            if (value.bytes.size() == 4) std::memcpy(&word, value.bytes.data(), 4);
            EXPECT(path == settings::kBaseKey && name == settings::kDoNotFoundWarning &&
                       value.type == FakeRegistry::kDword && word <= 1,
                   "stray registry write", path + " " + name);
            // Only a user who saw the notice can silence it.
            EXPECT(rig.ui.interactive || word != 0, "flag cleared with nobody there");
        }
        EXPECT(values.size() >= old->second.size(), "registry value deleted", path);
    }
}

void CheckBus(const WorldModel& world, const Rig& rig) {
    const std::vector<BusAccess>& accesses = rig.bus.accesses;
    EXPECT(accesses.size() <= kAccessBound, "too many bus accesses");

    // The flat search comes first, read for read; the walk follows it, and
    // only when a bridge was found.
    const std::vector<BusAccess>& search = world.SearchReads();
    EXPECT(accesses.size() >= search.size(), "bridge search cut short");
    for (size_t i = 0; i < search.size(); ++i) {
        const BusAccess& a = accesses[i];
        const BusAccess& e = search[i];
        EXPECT(a.kind == e.kind && a.bus == e.bus && a.device == e.device && a.function == 0 &&
                   a.offset == e.offset,
               "not the bridge search's read", Slot(a.bus, a.device) + " " + Hex(a.offset));
    }
    const size_t walkStart = search.size();
    if (!world.BridgePresent()) EXPECT(accesses.size() == walkStart, "a walk without a bridge");

    std::vector<bool> visited(kSlots, false);
    std::vector<bool> cacheWritten(kSlots, false), stocrWritten(kSlots, false);
    for (size_t i = 0; i < accesses.size(); ++i) {
        const BusAccess& a = accesses[i];
        const bool inWalk = i >= walkStart;
        const size_t slot = a.bus < 256 && a.device < 32 ? a.bus * 32 + a.device : kSlots;
        if (a.kind != BusAccess::kMem32) {
            EXPECT(slot < kSlots && a.function == 0, "config access out of range",
                   Slot(a.bus, a.device));
            if (inWalk && a.kind == BusAccess::kIn32 && a.offset == 0) {
                EXPECT(!visited[slot], "bus walked twice", Slot(a.bus, a.device));
                visited[slot] = true;
            } else if (inWalk) {
                EXPECT(visited[slot], "access to a slot the walk has not reached",
                       Slot(a.bus, a.device));
            }
        }
        if (a.kind == BusAccess::kOut32) {
            const uint32_t id = world.Read32(a.bus, a.device, 0);
            const uint32_t expected = (world.Read32(a.bus, a.device, 0x0C) & 0xFFFFFF00) | 1;
            EXPECT(inWalk && a.offset == 0x0C && world.Confirmable(a.bus, a.device) &&
                       world.DeviceSetting(id, settings::kDoCacheLine) != 0,
                   "config write to no confirmed controller", Slot(a.bus, a.device));
            EXPECT(a.value == expected && !cacheWritten[slot], "cache-line write of a wrong word",
                   Slot(a.bus, a.device));
            cacheWritten[slot] = true;
        }
        if (a.kind == BusAccess::kMem32) {
            // STOCR follows the reads of its own controller's registers.
            EXPECT(inWalk && i > 0 && accesses[i - 1].kind == BusAccess::kIn32,
                   "memory write outside tuning");
            const BusAccess& read = accesses[i - 1];
            const size_t owner = read.bus * 32 + read.device;
            const uint32_t id = world.Read32(read.bus, read.device, 0);
            uint32_t address = 0;
            EXPECT(a.value == 0 && world.RevisionTwo() &&
                       world.Confirmable(read.bus, read.device) &&
                       world.DeviceSetting(id, settings::kDoStocr) != 0 &&
                       world.StocrAddress(read.bus, read.device, &address) && address == a.offset &&
                       !stocrWritten[owner],
                   "memory write not allowed",
                   Slot(read.bus, read.device) + ": " + Hex(a.value) + " to " + Hex(a.offset));
            stocrWritten[owner] = true;
        }
    }
}

}  // namespace

void CheckRun(const Scenario& scenario, const WorldModel& world, const RegistryKeys& before,
              const Rig& rig) {
    CheckBus(world, rig);
    CheckLog(scenario, world, rig);
    CheckUi(world, rig);
    CheckRegistry(before, rig);
}
