// Lean in-memory ports for the benchmarks: no recording, no allocation per
// call, so that the figures are the run's own work and the ports' least.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/platform.h"
#include "res/catalogue_texts.h"

// Function 0 of every slot, 256 bytes each; an absent slot reads all ones.
class LeanBus : public BusAccessPort {
public:
    LeanBus() : m_slots(256 * 32) {}
    void ConfigIn32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                    uint32_t* value) override;
    void ConfigIn8(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                   uint8_t* value) override;
    void ConfigOut32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                     uint32_t value) override;
    void MemoryOut32(uint32_t address, uint32_t value) override;

    // A device whose bytes read 0 until set.
    void AddDevice(uint32_t bus, uint32_t device, uint32_t id);
    void Set32(uint32_t bus, uint32_t device, uint32_t offset, uint32_t value);
    void Set8(uint32_t bus, uint32_t device, uint32_t offset, uint8_t value);

    uint32_t memoryWrites = 0;

private:
    using Space = std::array<uint8_t, 256>;
    Space* Find(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint32_t width);
    std::vector<std::unique_ptr<Space>> m_slots;
};

class LeanRegistry : public RegistryPort {
public:
    bool Open(const char* path, uint32_t access, Key* key) override;
    QueryResult Query(Key key, const char* name, void* buffer, uint32_t* size) override;
    void SetDword(Key key, const char* name, uint32_t value) override;
    void Close(Key) override {}

    void SetDwordValue(const std::string& path, const std::string& name, uint32_t value);
    void SetString(const std::string& path, const std::string& name, const std::string& text);

private:
    using Values = std::vector<std::pair<std::string, std::string>>;
    Values& KeyAt(const std::string& path);
    // Looked up by view, so an open allocates nothing.
    std::deque<std::string> m_paths;
    std::unordered_map<std::string_view, size_t> m_index;
    std::vector<Values> m_keys;
};

class NullFile : public FilePort {
public:
    bool Open(const char*) override { return true; }
    bool Write(const char* data, size_t size) override;
    bool Close() override { return true; }
    size_t bytes = 0;
};

class FixedClock : public ClockPort {
public:
    LocalTime Now() override { return {2001, 3, 5, 14, 7, 9}; }
};

class NoSleep : public SleepPort {
public:
    void Sleep(uint32_t) override {}
};

class NullWindow : public ProgressWindowPort {
public:
    bool Create(uint32_t) override { return true; }
    void SetRange(int32_t, int32_t) override {}
    void SetPos(int32_t) override {}
    void SetStep(int32_t) override {}
    void StepIt() override { ++steps; }
    void SetStatus(const char*) override {}
    uint32_t steps = 0;
};

class NullNotice : public NotFoundNoticePort {
public:
    void DoModal() override {}
    bool DontShowAgain() const override { return false; }
};

class NullUi : public UiPort {
public:
    std::unique_ptr<ProgressWindowPort> NewProgressWindow() override;
    std::unique_ptr<NotFoundNoticePort> NewNotFoundNotice() override;
    void MessageBox(ProgressWindowPort*, const char*, const char*, uint32_t) override {}
    bool Interactive() override { return true; }
};

struct LeanRig {
    LeanBus bus;
    LeanRegistry registry;
    NullFile file;
    FixedClock clock;
    NoSleep sleep;
    NullUi ui;
    CatalogueTexts texts;
    Platform platform{bus, registry, file, clock, sleep, ui, texts};
};
