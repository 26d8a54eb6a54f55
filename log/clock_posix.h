// The machine's local time, from the C library's time zone rules.
#pragma once

#include "log/clock_port.h"

class PosixClock : public ClockPort {
public:
    LocalTime Now() override;
};
