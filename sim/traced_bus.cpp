#include "sim/traced_bus.h"

#include <cstdio>

TracedBus::TracedBus(MachineSpace& machine, TraceSink sink)
    : m_machine(machine), m_sink(std::move(sink)) {}

std::string TracedBus::ConfigLine(const char* verb, uint32_t bus, uint32_t device,
                                  uint32_t function, uint32_t offset, uint32_t value,
                                  int valueDigits) {
    char line[96];
    std::snprintf(line, sizeof line, "%s %02x:%02x.%x %03x = %0*x", verb,
                  static_cast<unsigned>(bus), static_cast<unsigned>(device),
                  static_cast<unsigned>(function), static_cast<unsigned>(offset), valueDigits,
                  static_cast<unsigned>(value));
    return line;
}

std::string TracedBus::MemoryLine(uint32_t address, uint32_t value) {
    char line[48];
    std::snprintf(line, sizeof line, "mem32 %08x = %08x", static_cast<unsigned>(address),
                  static_cast<unsigned>(value));
    return line;
}

void TracedBus::Trace(const std::string& line) {
    if (m_sink) m_sink(line);
}

void TracedBus::ConfigIn32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                           uint32_t* value) {
    const uint32_t v = m_machine.Read32(bus, device, function, offset);
    if (value) *value = v;
    Trace(ConfigLine("in32", bus, device, function, offset, v, 8));
}

void TracedBus::ConfigIn8(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                          uint8_t* value) {
    const uint8_t v = m_machine.Read8(bus, device, function, offset);
    if (value) *value = v;
    Trace(ConfigLine("in8", bus, device, function, offset, v, 2));
}

void TracedBus::ConfigOut32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                            uint32_t value) {
    m_machine.Write32(bus, device, function, offset, value);
    Trace(ConfigLine("out32", bus, device, function, offset, value, 8));
}

void TracedBus::MemoryOut32(uint32_t address, uint32_t value) { Trace(MemoryLine(address, value)); }
