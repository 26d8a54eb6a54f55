// Message formatting: the inserts of the catalogue's texts.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "res/catalogue.h"
#include "res/catalogue_texts.h"
#include "res/message_format.h"

namespace {

TEST(MessageFormat, InsertsDecimalAndLowercaseHex) {
    EXPECT_EQ(FormatMessageInserts(CatalogueText(IDS_BRIDGE_FOUND), {0, 14}),
              "Quorlink Interface found at PCI bus 0 device 14");
    EXPECT_EQ(FormatMessageInserts(CatalogueText(IDS_CONTROLLER_FOUND), {0x12343B7D, 2, 5}),
              "TESK device 0x12343b7d found at PCI bus 2 device 5");
    EXPECT_EQ(FormatMessageInserts(CatalogueText(IDS_OPTIMIZED), {0x00C13B7D >> 16}),
              "Optimized TESK device 0xc1");
    EXPECT_EQ(FormatMessageInserts(CatalogueText(IDS_INCOMPATIBLE), {0x9ABC1234, 3, 0}),
              "Detected incompatible device 0x9abc1234 at PCI bus 3 device 0");
    EXPECT_EQ(FormatMessageInserts(CatalogueText(IDS_SEARCHING), {}),
              "Searching for Quorlink Interface...");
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

// The texts as they must read, written out here rather than taken from
// the catalogue, so a slip in any of them shows.
TEST(Catalogue, HoldsExactlyTheThirteenTexts) {
    const char* const kUrl = "https://support.vexmoor.example/quorlink";
    const std::map<uint32_t, std::string> expected = {
        {1, std::string("The Quorlink Optimization Application has detected a hardware "
                        "incompatibility between the Quorlink interface and another component of "
                        "your system.  Please contact Vexmoor for more information at ") +
                kUrl + "."},
        {2, std::string("A Quorlink interface was not detected in your system.  Please verify "
                        "power and link status and try again.  If you continue to have problems, "
                        "please contact Vexmoor at ") +
                kUrl + "."},
        {3, "Quorlink Interface found at PCI bus %1!d! device %2!d!"},
        {4, "TESK device 0x%1!x! found at PCI bus %2!d! device %3!d!"},
        {5, "Optimized TESK device 0x%1!x!"},
        {6, "Wrote STOCR for device 0x%1!x!"},
        {7, "Detected incompatible device 0x%1!x! at PCI bus %2!d! device %3!d!"},
        {8, "Searching for Quorlink Interface..."},
        {9, "Quorlink Utility starting"},
        {10, "Quorlink Utility exiting"},
        {11, "Quorlink Interface not found"},
        {12, "Detected Quorlink ASIC rev 2"},
        {13, "Detected Quorlink ASIC rev 2A"},
    };
    CatalogueTexts texts;
    for (uint32_t id = 0; id <= 16; ++id) {
        const auto it = expected.find(id);
        EXPECT_EQ(texts.LoadString(id), it != expected.end() ? it->second : "") << "string " << id;
    }
    EXPECT_EQ(IDS_FIRST_TEXT, 1);
    EXPECT_EQ(IDS_LAST_TEXT, 13);
    // The two look-alike symbols: the notice's message and the log line.
    EXPECT_EQ(texts.LoadString(IDS_NOT_FOUND_TEXT), expected.at(2));
    EXPECT_EQ(texts.LoadString(IDS_NOT_FOUND), expected.at(11));
}

}  // namespace
