#include "res/catalogue_texts.h"

#include "res/catalogue.h"

const char* CatalogueText(uint32_t id) {
    switch (id) {
#define QL_TEXT_CASE(symbol, text) \
    case symbol: return text;
        QL_CATALOGUE(QL_TEXT_CASE)
#undef QL_TEXT_CASE
        default: return "";
    }
}
