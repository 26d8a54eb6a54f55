#include "log/time_stamp.h"

namespace {
const char* const kMonths[12] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};

// printf's "%0*d" by hand: every log line has a stamp, and the walk logs
// hundreds of lines.
void AppendNumber(std::string& out, int value, int width) {
    char digits[12];
    int count = 0;
    unsigned magnitude =
        value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) out += '-';
    for (int pad = count + (value < 0 ? 1 : 0); pad < width; ++pad) out += '0';
    while (count > 0) out += digits[--count];
}
}  // namespace

std::string FormatTimeStamp(const LocalTime& time) {
    const char* month = (time.month >= 1 && time.month <= 12) ? kMonths[time.month - 1] : "?";
    std::string text;
    text.reserve(32);
    text += '[';
    AppendNumber(text, time.day, 2);
    text += ' ';
    text += month;
    text += ' ';
    AppendNumber(text, time.year, 4);
    text += ' ';
    AppendNumber(text, time.hour, 2);
    text += ':';
    AppendNumber(text, time.minute, 2);
    text += ':';
    AppendNumber(text, time.second, 2);
    text += "] ";
    return text;
}
