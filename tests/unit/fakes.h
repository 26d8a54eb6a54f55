// In-memory fakes of every port. Each records its calls, in order, into
// one shared event list, so a test can say "these calls, in this order".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/platform.h"
#include "res/catalogue_texts.h"
#include "sim/machine_file.h"

using Events = std::vector<std::string>;

struct BusAccess {
    enum Kind { kIn32, kIn8, kOut32, kMem32 } kind;
    uint32_t bus, device, function, offset;  // address for kMem32 in offset
    uint32_t value;
};

class FakeBus : public BusAccessPort {
public:
    explicit FakeBus(Events& events) : m_events(events) {}
    void ConfigIn32(uint32_t b, uint32_t d, uint32_t f, uint32_t o, uint32_t* v) override;
    void ConfigIn8(uint32_t b, uint32_t d, uint32_t f, uint32_t o, uint8_t* v) override;
    void ConfigOut32(uint32_t b, uint32_t d, uint32_t f, uint32_t o, uint32_t v) override;
    void MemoryOut32(uint32_t address, uint32_t value) override;

    // A device at bus:device.0 with its identifier word; other bytes 0.
    MachineSpace::Space& AddDevice(uint32_t bus, uint32_t device, uint32_t id);
    void Set32(uint32_t bus, uint32_t device, uint32_t offset, uint32_t value);
    void Set8(uint32_t bus, uint32_t device, uint32_t offset, uint8_t value);
    // An ordinary bridge (header type 0x01) to secondary.
    void AddBridge(uint32_t bus, uint32_t device, uint32_t id, uint8_t secondary);

    size_t Count(BusAccess::Kind kind) const;
    size_t CountAt(BusAccess::Kind kind, uint32_t offset) const;
    std::vector<BusAccess> Writes() const;  // out32 and mem32, in order

    MachineSpace machine;
    std::vector<BusAccess> accesses;
    bool traceEvents = false;  // bus calls into the shared events too

private:
    Events& m_events;
};

class FakeRegistry : public RegistryPort {
public:
    enum Type : uint32_t { kSz = 1, kBinary = 3, kDword = 4 };
    struct Value {
        uint32_t type;
        std::string bytes;
    };

    explicit FakeRegistry(Events& events) : m_events(events) {}
    bool Open(const char* path, uint32_t access, Key* key) override;
    QueryResult Query(Key key, const char* name, void* buffer, uint32_t* size) override;
    void SetDword(Key key, const char* name, uint32_t value) override;
    void Close(Key key) override;

    // Keys are full paths as the run names them (base key with its
    // trailing backslash, device keys appended to it).
    void AddKey(const std::string& path) { keys[path]; }
    void SetDwordValue(const std::string& path, const std::string& name, uint32_t value);
    void SetString(const std::string& path, const std::string& name, const std::string& text);
    void SetRaw(const std::string& path, const std::string& name, uint32_t type,
                const std::string& bytes);
    // The stored DWORD, or -1 when absent.
    int64_t Dword(const std::string& path, const std::string& name) const;

    std::map<std::string, std::map<std::string, Value>> keys;
    std::vector<std::string>
        calls;  // "open PATH ACCESS ok|fail", "query NAME", "set NAME V", "close"
    int openKeys = 0;

private:
    Events& m_events;
    std::map<Key, std::string> m_open;
    Key m_next = 1;
};

class FakeFile : public FilePort {
public:
    explicit FakeFile(Events& events) : m_events(events) {}
    bool Open(const char* path) override;
    bool Write(const char* data, size_t size) override;
    bool Close() override;

    std::string path;   // last path asked for
    std::string bytes;  // what reached the file
    bool open = false;
    bool failOpen = false;
    int64_t capacity = -1;  // bytes the disk takes before writes fail; -1 unlimited
    int writes = 0;
    int closes = 0;

private:
    Events& m_events;
};

class FakeClock : public ClockPort {
public:
    explicit FakeClock(Events& events) : m_events(events) {}
    LocalTime Now() override {
        m_events.push_back("clock");  // every log line asks once
        return time;
    }
    LocalTime time{2001, 3, 5, 14, 7, 9};

private:
    Events& m_events;
};

class FakeSleep : public SleepPort {
public:
    explicit FakeSleep(Events& events) : m_events(events) {}
    void Sleep(uint32_t ms) override;
    std::vector<uint32_t> pauses;

private:
    Events& m_events;
};

class FakeUi;

class FakeProgressWindow : public ProgressWindowPort {
public:
    explicit FakeProgressWindow(FakeUi& ui) : m_ui(ui) {}
    ~FakeProgressWindow() override;
    bool Create(uint32_t templateId) override;
    void SetRange(int32_t lower, int32_t upper) override;
    void SetPos(int32_t position) override;
    void SetStep(int32_t step) override;
    void StepIt() override;
    void SetStatus(const char* text) override;

private:
    FakeUi& m_ui;
};

class FakeNotice : public NotFoundNoticePort {
public:
    explicit FakeNotice(FakeUi& ui) : m_ui(ui) {}
    ~FakeNotice() override;
    void DoModal() override;
    bool DontShowAgain() const override { return m_dontShowAgain; }

private:
    FakeUi& m_ui;
    bool m_dontShowAgain = false;
};

class FakeUi : public UiPort {
public:
    explicit FakeUi(Events& events) : events(events) {}
    std::unique_ptr<ProgressWindowPort> NewProgressWindow() override;
    std::unique_ptr<NotFoundNoticePort> NewNotFoundNotice() override;
    void MessageBox(ProgressWindowPort* owner, const char* text, const char* caption,
                    uint32_t style) override;
    bool Interactive() override;

    // Whether anyone can see a box (false: a boot task, a unit).
    bool interactive = true;
    // How the user answers the notice.
    bool tickBox = false;
    bool closeWithOk = true;
    bool makeWindow = true;
    bool makeNotice = true;

    Events& events;
    std::vector<std::string> window;  // every progress-window call
    std::vector<std::string> statuses;
    int steps = 0;
    int noticesShown = 0;
    int noticesMade = 0;
    int noticesAlive = 0;
    int windowsAlive = 0;
    struct Box {
        bool owned;
        std::string text, caption;
        uint32_t style;
    };
    std::vector<Box> boxes;
    ProgressWindowPort* lastWindow = nullptr;
};

// The whole set of fakes, and the Platform bundle over them.
struct Rig {
    Events events;
    FakeBus bus{events};
    FakeRegistry registry{events};
    FakeFile file{events};
    FakeClock clock{events};
    FakeSleep sleep{events};
    FakeUi ui{events};
    CatalogueTexts texts;
    Platform platform{bus, registry, file, clock, sleep, ui, texts};

    // The base key with an InstallDir, as an installed machine has it.
    void Install(const std::string& dir = "C:\\Quorlink");
    // The log's lines without their stamps and line ends.
    std::vector<std::string> LogTexts() const;
    // Events that start with prefix, in order.
    std::vector<std::string> EventsStartingWith(const std::string& prefix) const;
};

extern const std::string kBaseKey;
std::string DeviceKey(uint32_t id);
