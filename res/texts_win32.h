// The catalogue texts from the program's own string table.
#pragma once

#include <string>

#include "framework/afx_windows.h"
#include "res/text_port.h"

// The text of a string-table entry of the program's module, empty when
// there is none.
std::string LoadResourceString(UINT nID);

class CTextsWin32 : public TextPort {
public:
    std::string LoadString(uint32_t id) override { return LoadResourceString(id); }
};
