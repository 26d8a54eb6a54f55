// The log line's time stamp, "[%d %B %Y %H:%M:%S] ", with English month
// names whatever the machine's locale.
#pragma once

#include <string>

#include "log/clock_port.h"

std::string FormatTimeStamp(const LocalTime& time);
