#include "log/time_stamp.h"

#include <cstdio>

namespace {
const char* const kMonths[12] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};
}  // namespace

std::string FormatTimeStamp(const LocalTime& time) {
    const char* month = (time.month >= 1 && time.month <= 12) ? kMonths[time.month - 1] : "?";
    char text[64];
    std::snprintf(text, sizeof text, "[%02d %s %04d %02d:%02d:%02d] ", time.day, month, time.year,
                  time.hour, time.minute, time.second);
    return text;
}
