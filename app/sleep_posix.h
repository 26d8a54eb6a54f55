// The run's blocking pauses on a POSIX system.
#pragma once

#include "app/sleep_port.h"

class PosixSleep : public SleepPort {
public:
    void Sleep(uint32_t milliseconds) override;
};
