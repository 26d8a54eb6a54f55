// Message formatting by the platform's insert rules for a text given as a
// string: "%n!d!" signed decimal, "%n!x!" lowercase hex without prefix or
// leading zeros, n counting the 32-bit values from 1. "%%" gives "%", "%0"
// ends the text; every other character is copied unchanged.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

std::string FormatMessageInserts(const std::string& pattern,
                                 std::initializer_list<uint32_t> inserts);

// printf rules for the one fixed text "Secondary Bus Number: %d".
std::string FormatSecondaryBus(uint8_t secondaryBus);
