// Message formatting: the inserts of the catalogue's texts.
#include <gtest/gtest.h>

#include "res/catalogue.h"
#include "res/catalogue_texts.h"
#include "res/message_format.h"

namespace {

TEST(MessageFormat, InsertsDecimalAndLowercaseHex) {
    EXPECT_EQ(FormatMessageInserts(IDS_BRIDGE_FOUND_TEXT, {0, 14}),
              "Quorlink Interface found at PCI bus 0 device 14");
    EXPECT_EQ(FormatMessageInserts(IDS_CONTROLLER_FOUND_TEXT, {0x12343B7D, 2, 5}),
              "TESK device 0x12343b7d found at PCI bus 2 device 5");
    EXPECT_EQ(FormatMessageInserts(IDS_OPTIMIZED_TEXT, {0x00C13B7D >> 16}),
              "Optimized TESK device 0xc1");
    EXPECT_EQ(FormatMessageInserts(IDS_INCOMPATIBLE_TEXT, {0x9ABC1234, 3, 0}),
              "Detected incompatible device 0x9abc1234 at PCI bus 3 device 0");
    EXPECT_EQ(FormatMessageInserts(IDS_SEARCHING_TEXT, {}), "Searching for Quorlink Interface...");
}

TEST(MessageFormat, InsertsMayComeInAnyOrderAndRepeat) {
    EXPECT_EQ(FormatMessageInserts("%2!d!-%1!x!-%2!d!", {255, 7}), "7-ff-7");
    EXPECT_EQ(FormatMessageInserts("%1!d!", {0xFFFFFFFF}), "-1");
}

TEST(MessageFormat, AnythingElseIsCopiedAndNeverReadAsAPointer) {
    EXPECT_EQ(FormatMessageInserts("100%% sure", {}), "100% sure");
    EXPECT_EQ(FormatMessageInserts("a %3!d! b", {1}), "a %3!d! b");  // no third value
    EXPECT_EQ(FormatMessageInserts("a %1!s! b", {1}), "a %1!s! b");  // no string inserts
    EXPECT_EQ(FormatMessageInserts("trailing %", {}), "trailing %");
    EXPECT_EQ(FormatMessageInserts("cut%0here", {}), "cut");
}

TEST(MessageFormat, SecondaryBusByPrintfRules) {
    EXPECT_EQ(FormatSecondaryBus(1), "Secondary Bus Number: 1");
    EXPECT_EQ(FormatSecondaryBus(0xFF), "Secondary Bus Number: 255");
}

TEST(Catalogue, HoldsThirteenTextsWithTwoBlanksBetweenSentences) {
    CatalogueTexts texts;
    EXPECT_EQ(texts.LoadString(0), "");
    EXPECT_EQ(texts.LoadString(14), "");
    for (uint32_t id = IDS_FIRST_TEXT; id <= IDS_LAST_TEXT; ++id) {
        const std::string text = texts.LoadString(id);
        EXPECT_FALSE(text.empty()) << id;
        EXPECT_EQ(text.find('\n'), std::string::npos) << id;
    }
    const std::string warning = texts.LoadString(IDS_COMPAT_WARNING);
    EXPECT_NE(warning.find("system.  Please contact Vexmoor for more information at https://"),
              std::string::npos);
    const std::string notFound = texts.LoadString(IDS_NOT_FOUND_TEXT);
    EXPECT_NE(notFound.find("system.  Please verify power and link status and try again.  If"),
              std::string::npos);
    EXPECT_EQ(notFound.back(), '.');
    // The support address is under a reserved documentation domain.
    EXPECT_NE(notFound.find(".example/"), std::string::npos);
}

}  // namespace
