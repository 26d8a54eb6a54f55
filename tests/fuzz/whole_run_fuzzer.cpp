// Fuzz target: one whole run (InitInstance) over the in-memory fakes, in a
// world decoded from the input, then every invariant of the run.
#include "whole_run_fuzzer.h"

#include "app/optimizer_app.h"
#include "fuzz_scenario.h"
#include "run_invariants.h"
#include "world_model.h"

void RunAndCheck(const uint8_t* data, size_t size, Rig& rig) {
    const Scenario scenario = DecodeScenario(data, size, rig);
    // The world as it stood before the run: the run changes the fakes.
    const MachineSpace machine = rig.bus.machine;
    const RegistryKeys registry = rig.registry.keys;
    const WorldModel world(machine, registry);
    rig.bus.accesses.reserve(2 * 255 * 32);
    {
        COptimizerApp app(rig.platform);
        if (app.InitInstance() != FALSE) __builtin_trap();
    }
    CheckRun(scenario, world, registry, rig);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Rig rig;
    RunAndCheck(data, size, rig);
    return 0;
}
