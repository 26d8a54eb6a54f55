// Port to the program's own string table.
#pragma once

#include <cstdint>
#include <string>

class TextPort {
public:
    virtual ~TextPort() = default;
    // The text exactly as stored; empty when the ID has none.
    virtual std::string LoadString(uint32_t id) = 0;
};
