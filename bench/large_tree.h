// The large machine of the walk benchmark: 255 buses in a binary tree of
// bridges (a Quorlink bridge and an ordinary one on each bus), 2,000
// devices in all, 50 controllers behind Quorlink bridges, and per-device
// keys for about a tenth of the devices.
#pragma once

#include <cstddef>

#include "bench/lean_ports.h"

struct LargeTree {
    size_t buses = 0;
    size_t devices = 0;
    size_t controllers = 0;
    size_t deviceKeys = 0;
};

LargeTree BuildLargeTree(LeanBus& bus, LeanRegistry& registry);
