// Port to the blocking pause of the run (injected, so tests never sleep).
#pragma once

#include <cstdint>

class SleepPort {
public:
    virtual ~SleepPort() = default;
    virtual void Sleep(uint32_t milliseconds) = 0;
};
