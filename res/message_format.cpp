#include "res/message_format.h"

#include <cstdio>
#include <vector>

#include "res/catalogue.h"

namespace {

// Parses "%n!c!" at pattern[pos] ('%' already seen at pos). On success
// returns true with the argument number, the conversion and the end.
bool ParseInsert(const std::string& pattern, size_t pos, unsigned* number, char* conversion,
                 size_t* end) {
    size_t i = pos + 1;
    unsigned n = 0;
    size_t digits = 0;
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9' && digits < 2) {
        n = n * 10 + static_cast<unsigned>(pattern[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0 || n == 0) return false;
    if (i + 2 >= pattern.size() || pattern[i] != '!' || pattern[i + 2] != '!') return false;
    *number = n;
    *conversion = pattern[i + 1];
    *end = i + 3;
    return true;
}

}  // namespace

std::string FormatMessageInserts(const std::string& pattern,
                                 std::initializer_list<uint32_t> inserts) {
    const std::vector<uint32_t> values(inserts);
    std::string out;
    out.reserve(pattern.size() + 16);
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '0') break;
        unsigned number = 0;
        char conversion = 0;
        size_t end = 0;
        if (ParseInsert(pattern, i, &number, &conversion, &end) && number <= values.size() &&
            (conversion == 'd' || conversion == 'x')) {
            char text[16];
            const uint32_t value = values[number - 1];
            if (conversion == 'd')
                std::snprintf(text, sizeof text, "%d",
                              static_cast<int>(static_cast<int32_t>(value)));
            else
                std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
            out += text;
            i = end - 1;
            continue;
        }
        // Not an insert we know: copied as it stands, never read as a pointer.
        out += c;
    }
    return out;
}

std::string FormatSecondaryBus(uint8_t secondaryBus) {
    char text[64];
    std::snprintf(text, sizeof text, QL_SECONDARY_BUS_FORMAT, static_cast<int>(secondaryBus));
    return text;
}
