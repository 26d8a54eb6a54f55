// The machine's mark as the Windows programs hold it: a start that nobody
// watches (the boot task) waits for it, bounded, so that a check that
// monitoring started, or a desktop run, does not cost the machine its boot
// run; a desktop start and the check give up at once.
#pragma once

#include <cstdint>

#include "app/start.h"

class WaitingRunMarkPort : public RunMarkPort {
public:
    // From now on Take waits up to boundMs for a mark held elsewhere; 0 gives
    // up at once, as a start does until told otherwise.
    virtual void WaitUpTo(uint32_t boundMs) = 0;
};

// Long enough for a check or a run to end, well within the boot task's
// ExecutionTimeLimit (installer/task/boot_task.cpp), which would otherwise
// end the waiting run as a failure; the Linux unit waits as long.
constexpr uint32_t kUnattendedMarkWaitMs = 120000;
