// Decodes a fuzz input into one run's world: a machine (any devices, header
// types, bridges, registers), a registry (values of any type and size, in
// the base key and in per-device keys, or no base key at all), the user's
// answers to the notice (or nobody there to see it), and a log file that
// may fail to open or fill up.
// make_seeds.py writes inputs in the same layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fakes.h"

struct Scenario {
    bool logOpenFails = false;
    int64_t diskCapacity = -1;  // bytes the log's disk takes; -1 unlimited
};

Scenario DecodeScenario(const uint8_t* data, size_t size, Rig& rig);
