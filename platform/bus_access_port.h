// Port to the maker's bus-access library: the four calls the run makes.
// Every argument is 32 bits wide; no result or status is ever read.
#pragma once

#include <cstdint>

class BusAccessPort {
public:
    virtual ~BusAccessPort() = default;

    // The variable receives the register; 0xFFFFFFFF where no device answers.
    virtual void ConfigIn32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                            uint32_t* value) = 0;
    // Exactly one byte is stored.
    virtual void ConfigIn8(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                           uint8_t* value) = 0;
    virtual void ConfigOut32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                             uint32_t value) = 0;
    virtual void MemoryOut32(uint32_t address, uint32_t value) = 0;
};
