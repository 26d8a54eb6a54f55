// One hexadecimal digit, either case, as the text readers take them.
#pragma once

// 0 to 15, or -1 for anything that is not a hex digit.
constexpr int HexDigitValue(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}
