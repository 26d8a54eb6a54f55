// The catalogue as a TextPort for builds without a resource string table
// (native tests, the Linux front end): the same texts, from catalogue.h.
#pragma once

#include <cstdint>

#include "res/text_port.h"

// The catalogue's text for a string ID; empty when the ID has none.
const char* CatalogueText(uint32_t id);

class CatalogueTexts : public TextPort {
public:
    std::string LoadString(uint32_t id) override { return CatalogueText(id); }
};
