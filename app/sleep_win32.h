// The run's pauses: the kernel's Sleep, blocking the one thread.
#pragma once

#include "app/sleep_port.h"

class CSleepWin32 : public SleepPort {
public:
    void Sleep(uint32_t milliseconds) override;
};
