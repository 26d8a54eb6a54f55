#include "fakes.h"

#include <cstdio>
#include <cstring>

#include "settings/settings_store.h"

const std::string kBaseKey = settings::kBaseKey;

std::string DeviceKey(uint32_t id) { return settings::DeviceKeyPath(id); }

namespace {
std::string Hex(uint32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "%x", static_cast<unsigned>(v));
    return t;
}
}  // namespace

// ---- bus

void FakeBus::ConfigIn32(uint32_t b, uint32_t d, uint32_t f, uint32_t o, uint32_t* v) {
    *v = machine.Read32(b, d, f, o);
    accesses.push_back({BusAccess::kIn32, b, d, f, o, *v});
    if (traceEvents) m_events.push_back("in32 " + Hex(b) + ":" + Hex(d) + " " + Hex(o));
}

void FakeBus::ConfigIn8(uint32_t b, uint32_t d, uint32_t f, uint32_t o, uint8_t* v) {
    *v = machine.Read8(b, d, f, o);
    accesses.push_back({BusAccess::kIn8, b, d, f, o, *v});
    if (traceEvents) m_events.push_back("in8 " + Hex(b) + ":" + Hex(d) + " " + Hex(o));
}

void FakeBus::ConfigOut32(uint32_t b, uint32_t d, uint32_t f, uint32_t o, uint32_t v) {
    machine.Write32(b, d, f, o, v);
    accesses.push_back({BusAccess::kOut32, b, d, f, o, v});
    m_events.push_back("out32 " + Hex(b) + ":" + Hex(d) + " " + Hex(o) + " = " + Hex(v));
}

void FakeBus::MemoryOut32(uint32_t address, uint32_t value) {
    accesses.push_back({BusAccess::kMem32, 0, 0, 0, address, value});
    m_events.push_back("mem32 " + Hex(address) + " = " + Hex(value));
}

MachineSpace::Space& FakeBus::AddDevice(uint32_t bus, uint32_t device, uint32_t id) {
    MachineSpace::Space& space = machine.AddDevice(bus, device, 0);
    std::memset(space.data(), 0, 256);
    Set32(bus, device, 0, id);
    return space;
}

void FakeBus::Set32(uint32_t bus, uint32_t device, uint32_t offset, uint32_t value) {
    machine.Write32(bus, device, 0, offset, value);
}

void FakeBus::Set8(uint32_t bus, uint32_t device, uint32_t offset, uint8_t value) {
    const uint32_t aligned = offset & ~3u;
    const uint32_t shift = (offset & 3u) * 8;
    uint32_t word = machine.Read32(bus, device, 0, aligned);
    word = (word & ~(0xFFu << shift)) | (uint32_t{value} << shift);
    machine.Write32(bus, device, 0, aligned, word);
}

void FakeBus::AddBridge(uint32_t bus, uint32_t device, uint32_t id, uint8_t secondary) {
    AddDevice(bus, device, id);
    Set8(bus, device, 0x0E, 0x01);
    Set8(bus, device, 0x19, secondary);
}

size_t FakeBus::Count(BusAccess::Kind kind) const {
    size_t n = 0;
    for (const BusAccess& a : accesses) n += a.kind == kind;
    return n;
}

size_t FakeBus::CountAt(BusAccess::Kind kind, uint32_t offset) const {
    size_t n = 0;
    for (const BusAccess& a : accesses) n += a.kind == kind && a.offset == offset;
    return n;
}

std::vector<BusAccess> FakeBus::Writes() const {
    std::vector<BusAccess> out;
    for (const BusAccess& a : accesses)
        if (a.kind == BusAccess::kOut32 || a.kind == BusAccess::kMem32) out.push_back(a);
    return out;
}

// ---- registry

bool FakeRegistry::Open(const char* path, uint32_t access, Key* key) {
    const bool ok = keys.count(path) != 0;
    calls.push_back(std::string("open ") + path + " " + std::to_string(access) +
                    (ok ? " ok" : " fail"));
    if (!ok) return false;
    *key = m_next++;
    m_open[*key] = path;
    ++openKeys;
    return true;
}

RegistryPort::QueryResult FakeRegistry::Query(Key key, const char* name, void* buffer,
                                              uint32_t* size) {
    calls.push_back(std::string("query ") + name);
    const auto k = keys.find(m_open.at(key));
    const auto v = k->second.find(name);
    if (v == k->second.end()) return QueryResult::kMissing;
    const std::string& bytes = v->second.bytes;
    if (bytes.size() > *size) {
        // The platform leaves the buffer undefined here: scribble on it.
        std::memset(buffer, 0xAB, *size);
        *size = static_cast<uint32_t>(bytes.size());
        return QueryResult::kMoreData;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    *size = static_cast<uint32_t>(bytes.size());
    return QueryResult::kOk;
}

void FakeRegistry::SetDword(Key key, const char* name, uint32_t value) {
    calls.push_back(std::string("set ") + name + " " + std::to_string(value));
    m_events.push_back(std::string("reg set ") + name + " " + std::to_string(value));
    SetDwordValue(m_open.at(key), name, value);
}

void FakeRegistry::Close(Key key) {
    calls.push_back("close");
    m_open.erase(key);
    --openKeys;
}

void FakeRegistry::SetDwordValue(const std::string& path, const std::string& name, uint32_t value) {
    SetRaw(path, name, kDword, std::string(reinterpret_cast<const char*>(&value), 4));
}

void FakeRegistry::SetString(const std::string& path, const std::string& name,
                             const std::string& text) {
    SetRaw(path, name, kSz, text + '\0');
}

void FakeRegistry::SetRaw(const std::string& path, const std::string& name, uint32_t type,
                          const std::string& bytes) {
    keys[path][name] = Value{type, bytes};
}

int64_t FakeRegistry::Dword(const std::string& path, const std::string& name) const {
    const auto k = keys.find(path);
    if (k == keys.end()) return -1;
    const auto v = k->second.find(name);
    if (v == k->second.end() || v->second.bytes.size() != 4) return -1;
    uint32_t value = 0;
    std::memcpy(&value, v->second.bytes.data(), 4);
    return value;
}

// ---- file, sleep

bool FakeFile::Open(const char* p) {
    path = p;
    m_events.push_back(std::string("file open ") + p);
    if (failOpen) return false;
    open = true;
    bytes.clear();
    return true;
}

bool FakeFile::Write(const char* data, size_t size) {
    ++writes;
    if (capacity >= 0 && bytes.size() + size > static_cast<size_t>(capacity)) {
        bytes.append(data, static_cast<size_t>(capacity) - bytes.size());
        return false;
    }
    bytes.append(data, size);
    return true;
}

bool FakeFile::Close() {
    ++closes;
    open = false;
    m_events.push_back("file close");
    return true;
}

void FakeSleep::Sleep(uint32_t ms) {
    pauses.push_back(ms);
    m_events.push_back("sleep " + std::to_string(ms));
}

// ---- ui

FakeProgressWindow::~FakeProgressWindow() {
    m_ui.window.push_back("dispose");
    m_ui.events.push_back("window dispose");
    --m_ui.windowsAlive;
}

bool FakeProgressWindow::Create(uint32_t templateId) {
    m_ui.window.push_back("create " + std::to_string(templateId));
    return true;
}

void FakeProgressWindow::SetRange(int32_t lower, int32_t upper) {
    m_ui.window.push_back("range " + std::to_string(lower) + " " + std::to_string(upper));
}

void FakeProgressWindow::SetPos(int32_t position) {
    m_ui.window.push_back("pos " + std::to_string(position));
}

void FakeProgressWindow::SetStep(int32_t step) {
    m_ui.window.push_back("step " + std::to_string(step));
}

void FakeProgressWindow::StepIt() {
    ++m_ui.steps;
    if (m_ui.window.empty() || m_ui.window.back() != "stepit") m_ui.window.push_back("stepit");
}

void FakeProgressWindow::SetStatus(const char* text) {
    m_ui.window.push_back(std::string("status ") + text);
    m_ui.statuses.push_back(text);
    m_ui.events.push_back(std::string("status ") + text);
}

FakeNotice::~FakeNotice() { --m_ui.noticesAlive; }

void FakeNotice::DoModal() {
    ++m_ui.noticesShown;
    m_ui.events.push_back("notice");
    m_dontShowAgain = m_ui.tickBox && m_ui.closeWithOk;
}

std::unique_ptr<ProgressWindowPort> FakeUi::NewProgressWindow() {
    if (!makeWindow) return nullptr;
    ++windowsAlive;
    auto window = std::make_unique<FakeProgressWindow>(*this);
    lastWindow = window.get();
    return window;
}

std::unique_ptr<NotFoundNoticePort> FakeUi::NewNotFoundNotice() {
    if (!makeNotice) return nullptr;
    ++noticesMade;
    ++noticesAlive;
    return std::make_unique<FakeNotice>(*this);
}

void FakeUi::MessageBox(ProgressWindowPort* owner, const char* text, const char* caption,
                        uint32_t style) {
    boxes.push_back(Box{owner != nullptr && owner == lastWindow, text, caption, style});
    events.push_back(std::string("box ") + caption);
}

bool FakeUi::Interactive() { return interactive; }

// ---- rig

void Rig::Install(const std::string& dir) {
    registry.AddKey(kBaseKey);
    registry.SetString(kBaseKey, "InstallDir", dir);
}

std::vector<std::string> Rig::LogTexts() const {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < file.bytes.size()) {
        size_t end = file.bytes.find("\r\n", pos);
        if (end == std::string::npos) end = file.bytes.size();
        std::string line = file.bytes.substr(pos, end - pos);
        const size_t stamp = line.find("] ");
        lines.push_back(stamp == std::string::npos ? "<no stamp>" + line : line.substr(stamp + 2));
        pos = end + 2;
    }
    return lines;
}

std::vector<std::string> Rig::EventsStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& e : events)
        if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    return out;
}
