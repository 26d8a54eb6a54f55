#include "fakes.h"

#include <cstdio>
#include <cstring>

#include "log/time_stamp.h"
#include "res/resource.h"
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
        // The platform leaves the buffer undefined here.
        std::memset(buffer, 0xAB, *size);
        if (overflow == Overflow::kPrefix && *size > 0) {
            std::memcpy(buffer, bytes.data(), *size - 1);
            static_cast<char*>(buffer)[*size - 1] = '\0';
        }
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

// ---- file, clock, sleep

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

void FakeClock::Advance(uint32_t ms) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int64_t total = millisecond + static_cast<int64_t>(ms);
    millisecond = static_cast<int>(total % 1000);
    const int64_t seconds = time.second + total / 1000;
    time.second = static_cast<int>(seconds % 60);
    const int64_t minutes = time.minute + seconds / 60;
    time.minute = static_cast<int>(minutes % 60);
    const int64_t hours = time.hour + minutes / 60;
    time.hour = static_cast<int>(hours % 24);
    for (int64_t days = hours / 24; days > 0; --days) {
        const bool leap = (time.year % 4 == 0 && time.year % 100 != 0) || time.year % 400 == 0;
        const int inMonth = kDays[(time.month - 1) % 12] + (time.month == 2 && leap ? 1 : 0);
        if (++time.day <= inMonth) continue;
        time.day = 1;
        if (++time.month > 12) {
            time.month = 1;
            ++time.year;
        }
    }
}

void FakeSleep::Sleep(uint32_t ms) {
    pauses.push_back(ms);
    m_events.push_back("sleep " + std::to_string(ms));
    if (m_clock) m_clock->Advance(ms);
}

// ---- ui

FakeProgressWindow::~FakeProgressWindow() {
    m_ui.window.push_back("dispose");
    m_ui.events.push_back("window dispose");
    --m_ui.windowsAlive;
    if (m_ui.openWindow == this) m_ui.openWindow = nullptr;
}

bool FakeProgressWindow::Create(uint32_t templateId) {
    m_ui.window.push_back("create " + std::to_string(templateId));
    m_ui.openWindow = this;
    return true;
}

void FakeProgressWindow::Cancel() {
    m_cancelled = true;
    m_ui.window.push_back("cancel");
    m_ui.events.push_back("window cancel");
    if (m_ui.openWindow == this) m_ui.openWindow = nullptr;
}

void FakeProgressWindow::SetRange(int32_t lower, int32_t upper) {
    if (Gone()) return;
    m_ui.window.push_back("range " + std::to_string(lower) + " " + std::to_string(upper));
}

void FakeProgressWindow::SetPos(int32_t position) {
    if (Gone()) return;
    m_ui.window.push_back("pos " + std::to_string(position));
}

void FakeProgressWindow::SetStep(int32_t step) {
    if (Gone()) return;
    m_ui.window.push_back("step " + std::to_string(step));
}

void FakeProgressWindow::StepIt() {
    if (Gone()) return;
    ++m_ui.steps;
    if (m_ui.window.empty() || m_ui.window.back() != "stepit") m_ui.window.push_back("stepit");
}

void FakeProgressWindow::SetStatus(const char* text) {
    if (Gone()) return;
    m_ui.window.push_back(std::string("status ") + text);
    m_ui.statuses.push_back(text);
    m_ui.Happened(std::string("status ") + text);
}

FakeNotice::~FakeNotice() { --m_ui.noticesAlive; }

void FakeNotice::DoModal() {
    ++m_ui.noticesShown;
    const CWinApp* app = AfxGetApp();
    m_ui.noticesOwned.push_back(m_ui.openWindow != nullptr && app != nullptr &&
                                app->GetMainWnd() == m_ui.openWindow);
    m_ui.Happened("notice");
    if (m_ui.clock) m_ui.clock->Advance(m_ui.answerMs);
    m_dontShowAgain = m_ui.tickBox && m_ui.closeWithOk;
}

void FakeUi::Happened(const std::string& event) {
    events.push_back(event);
    if (!cancelAt.empty() && event == cancelAt && openWindow != nullptr)
        static_cast<FakeProgressWindow*>(openWindow)->Cancel();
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

void Rig::Build(const std::vector<Slot>& slots) {
    for (const Slot& slot : slots) {
        if (slot.secondary >= 0)
            bus.AddBridge(slot.bus, slot.device, slot.id, static_cast<uint8_t>(slot.secondary));
        else
            bus.AddDevice(slot.bus, slot.device, slot.id);
        registry.AddKey(DeviceKey(slot.id));
    }
}

void Rig::AddQuorlinkBridge(uint32_t b, uint32_t device, uint8_t secondary, uint32_t revision) {
    bus.AddBridge(b, device, 0x6A523B7D, secondary);
    bus.Set32(b, device, 0x60, revision);
}

void Rig::DeviceValue(uint32_t id, const char* name, int64_t stored) {
    registry.AddKey(DeviceKey(id));
    if (stored != kAbsent)
        registry.SetDwordValue(DeviceKey(id), name, static_cast<uint32_t>(stored));
}

void Rig::Start(COptimizerApp& app) {
    app.m_pProgressDlg = ui.NewProgressWindow();
    app.m_pMainWnd = app.m_pProgressDlg.get();
    if (app.m_pProgressDlg) app.m_pProgressDlg->Create(IDD_PROGRESS);
    app.m_logFile.Open(file, "quorlink.log");
}

void Rig::Finish(COptimizerApp& app) { app.m_logFile.Close(); }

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

std::vector<std::string> Rig::LogStamps() const {
    std::vector<std::string> stamps;
    size_t pos = 0;
    while (pos < file.bytes.size()) {
        size_t end = file.bytes.find("\r\n", pos);
        if (end == std::string::npos) end = file.bytes.size();
        const std::string line = file.bytes.substr(pos, end - pos);
        const size_t close = line.find("] ");
        stamps.push_back(line[0] == '[' && close != std::string::npos ? line.substr(1, close - 1)
                                                                      : "<no stamp>");
        pos = end + 2;
    }
    return stamps;
}

std::vector<std::string> Rig::Timeline(std::initializer_list<const char*> prefixes) const {
    const std::vector<std::string> texts = LogTexts();
    const std::vector<std::string> stamps = LogStamps();
    std::vector<std::string> out;
    size_t line = 0, reading = 0;
    for (const std::string& event : events) {
        std::string entry = event;
        if (event == "clock") {
            const std::string read = FormatTimeStamp(clock.readings.at(reading++));
            if (line < texts.size()) {
                const std::string stamp = "[" + stamps[line] + "] ";
                entry = "log " + texts[line];
                if (stamp != read) entry += " (stamped " + stamp + "but read " + read + ")";
                ++line;
            }
        }
        bool keep = prefixes.size() == 0;
        for (const char* prefix : prefixes) keep = keep || entry.rfind(prefix, 0) == 0;
        if (keep) out.push_back(entry);
    }
    for (; line < texts.size(); ++line) out.push_back("log " + texts[line] + " (never read)");
    return out;
}

std::vector<uint32_t> Rig::Asked(const std::string& valueName) const {
    std::vector<uint32_t> ids;
    std::string open;  // the device key open at the moment
    const std::string device = kBaseKey;
    for (const std::string& call : registry.calls) {
        if (call.rfind("open " + device, 0) == 0) {
            const std::string rest = call.substr(5 + device.size());
            open =
                rest.size() > 8 && rest.find(" ok") != std::string::npos ? rest.substr(0, 8) : "";
        } else if (call == "query " + valueName && !open.empty()) {
            ids.push_back(static_cast<uint32_t>(std::stoul(open, nullptr, 16)));
        } else if (call == "close") {
            open.clear();
        }
    }
    return ids;
}

std::vector<std::string> Rig::EventsStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& e : events)
        if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    return out;
}
