// The bus-access port over the maker's quorlinku.dll, bound at start by
// name. The library is loaded from the program's own folder or from the
// system folder, by full path, and from nowhere else.
#pragma once

#include <string>

#include "platform/bus_access_port.h"
#include "platform/quorlinku_binding.h"

class CQuorlinkuLibrary : public BusAccessPort {
public:
    CQuorlinkuLibrary() = default;
    ~CQuorlinkuLibrary() override;
    CQuorlinkuLibrary(const CQuorlinkuLibrary&) = delete;
    CQuorlinkuLibrary& operator=(const CQuorlinkuLibrary&) = delete;

    // Takes the current directory out of the process's DLL search, loads
    // the library and finds its four functions; on failure nothing is bound
    // and every call below reads all ones and writes nothing.
    BindResult Bind();

    void ConfigIn32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                    uint32_t* value) override;
    void ConfigIn8(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                   uint8_t* value) override;
    void ConfigOut32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                     uint32_t value) override;
    void MemoryOut32(uint32_t address, uint32_t value) override;

private:
    void* m_hModule = nullptr;
    QuorlinkuExports m_exports;
};
