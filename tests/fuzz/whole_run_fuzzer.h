// The fuzz target's one step, for libFuzzer and for the replay.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fakes.h"

// Decodes the input into rig, runs InitInstance, checks the invariants
// (traps on a violation); rig keeps what the run did.
void RunAndCheck(const uint8_t* data, size_t size, Rig& rig);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
