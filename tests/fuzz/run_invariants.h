// The invariants of one whole run, checked against what the world model
// allows. A violation prints what broke and traps, so the fuzzer keeps the
// input as a crash.
#pragma once

#include "fakes.h"
#include "fuzz_scenario.h"
#include "world_model.h"

void CheckRun(const Scenario& scenario, const WorldModel& world, const RegistryKeys& before,
              const Rig& rig);
