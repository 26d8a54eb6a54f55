// The catalogue as a TextPort for builds without a resource string table
// (native tests, the Linux front end): the same texts, from catalogue.h.
#pragma once

#include "res/text_port.h"

class CatalogueTexts : public TextPort {
public:
    std::string LoadString(uint32_t id) override;
};
