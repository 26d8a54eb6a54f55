// The local clock, to the second.
#pragma once

#include "log/clock_port.h"

class CClockWin32 : public ClockPort {
public:
    LocalTime Now() override;
};
