#include "res/catalogue_texts.h"

#include "res/catalogue.h"

std::string CatalogueTexts::LoadString(uint32_t id) {
    switch (id) {
        case IDS_COMPAT_WARNING: return IDS_COMPAT_WARNING_TEXT;
        case IDS_NOT_FOUND_TEXT: return IDS_NOT_FOUND_TEXT_TEXT;
        case IDS_BRIDGE_FOUND: return IDS_BRIDGE_FOUND_TEXT;
        case IDS_CONTROLLER_FOUND: return IDS_CONTROLLER_FOUND_TEXT;
        case IDS_OPTIMIZED: return IDS_OPTIMIZED_TEXT;
        case IDS_WROTE_STOCR: return IDS_WROTE_STOCR_TEXT;
        case IDS_INCOMPATIBLE: return IDS_INCOMPATIBLE_TEXT;
        case IDS_SEARCHING: return IDS_SEARCHING_TEXT;
        case IDS_STARTING: return IDS_STARTING_TEXT;
        case IDS_EXITING: return IDS_EXITING_TEXT;
        case IDS_NOT_FOUND: return IDS_NOT_FOUND_LOG_TEXT;
        case IDS_ASIC_REV2: return IDS_ASIC_REV2_TEXT;
        case IDS_ASIC_REV2A: return IDS_ASIC_REV2A_TEXT;
        default: return std::string();
    }
}
