// The .reg file's text: the encodings and line ends it is read in and
// written back in, and the UTF-16 conversion of the text types.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "settings/reg_file_text.h"

namespace {

std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out += static_cast<char>(b);
    return out;
}

std::string Utf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

struct TextCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    bool utf16;
    bool utf8Mark;
    std::string lineEnd;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class RegFileTextRoundTrip : public ::testing::TestWithParam<TextCase> {};

TEST_P(RegFileTextRoundTrip, ReadsTheLinesAndWritesTheSameBytesBack) {
    const TextCase& c = GetParam();
    RegFileEncoding encoding;
    EXPECT_EQ(DecodeRegFileText(c.bytes, &encoding), c.lines);
    EXPECT_EQ(encoding.utf16, c.utf16);
    EXPECT_EQ(encoding.utf8Mark, c.utf8Mark);
    EXPECT_EQ(encoding.lineEnd, c.lineEnd);
    EXPECT_EQ(EncodeRegFileText(c.lines, encoding), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, RegFileTextRoundTrip,
    ::testing::Values(
        TextCase{"CrLf", "REGEDIT4\r\n\r\n[K]\r\n", {"REGEDIT4", "", "[K]"}, false, false, "\r\n"},
        TextCase{"Lf", "REGEDIT4\n[K]\n", {"REGEDIT4", "[K]"}, false, false, "\n"},
        // 8-bit text is no UTF-8: its bytes pass untouched both ways.
        TextCase{"EightBit", "\"v\"=\"caf\xe9\"\r\n", {"\"v\"=\"caf\xe9\""}, false, false, "\r\n"},
        TextCase{"Utf8Mark", "\xEF\xBB\xBFREGEDIT4\n", {"REGEDIT4"}, false, true, "\n"},
        TextCase{"Utf16", Utf16("REGEDIT4\r\n;x\r\n"), {"REGEDIT4", ";x"}, true, false, "\r\n"},
        // U+00E9, U+20AC and U+1F600: two, three and four UTF-8 bytes.
        TextCase{"Utf16BeyondAscii",
                 "\xFF\xFE" + Bytes({0xE9, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE, '\n', 0}),
                 {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                 true,
                 false,
                 "\n"},
        // Each side of every length's bound: U+007F, U+0080, U+07FF, U+0800,
        // U+FFFF, U+10000 and U+10FFFF.
        TextCase{"Utf16AtEachUtf8Bound",
                 "\xFF\xFE" + Bytes({0x7F, 0,    0x80, 0,    0xFF, 0x07, 0x00, 0x08, 0xFF, 0xFF,
                                     0x00, 0xD8, 0x00, 0xDC, 0xFF, 0xDB, 0xFF, 0xDF, '\n', 0}),
                 {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
                 true,
                 false,
                 "\n"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(RegFileText, TheFirstLinesEndIsTheFilesAndEveryLineGetsOne) {
    RegFileEncoding encoding;
    const std::vector<std::string> lines = DecodeRegFileText("a\nb\r\nc", &encoding);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(EncodeRegFileText(lines, encoding), "a\nb\nc\n");

    // Without any line end, lines added later end in CR LF, as regedit's do.
    EXPECT_EQ(DecodeRegFileText("REGEDIT4", &encoding), std::vector<std::string>{"REGEDIT4"});
    EXPECT_EQ(encoding.lineEnd, "\r\n");
    EXPECT_TRUE(DecodeRegFileText("", &encoding).empty());
}

TEST(RegFileText, ANewDecodeForgetsTheLastFilesEncoding) {
    RegFileEncoding encoding;
    DecodeRegFileText(Utf16("REGEDIT4\n"), &encoding);
    DecodeRegFileText("REGEDIT4\r\n", &encoding);
    EXPECT_FALSE(encoding.utf16);
    EXPECT_EQ(encoding.lineEnd, "\r\n");
}

TEST(RegFileText, BrokenUtf16BecomesReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Row {
        const char* what;
        std::string utf16;
        std::string utf8;
    } rows[] = {
        {"a lone high surrogate", Bytes({0x3D, 0xD8, 'A', 0}), replacement + "A"},
        {"a lone low surrogate", Bytes({0x00, 0xDE}), replacement},
        {"a high surrogate at the end", Bytes({'A', 0, 0x3D, 0xD8}), "A" + replacement},
        // Only U+DC00 to U+DFFF end a pair: U+E000 is a letter of its own.
        {"a high surrogate before U+E000", Bytes({0xFF, 0xDB, 0x00, 0xE0}),
         replacement + "\xEE\x80\x80"},
        {"two high surrogates", Bytes({0x3D, 0xD8, 0x3D, 0xD8}), replacement + replacement},
        {"an odd last byte", Bytes({'A', 0, 'B'}), "A"},
    };
    for (const Row& row : rows) EXPECT_EQ(Utf16LeToUtf8(row.utf16), row.utf8) << row.what;
}

TEST(RegFileText, BrokenUtf8IsWrittenAsReplacementCharacters) {
    const std::string replacement = Bytes({0xFD, 0xFF});
    EXPECT_EQ(Utf8ToUtf16Le("\xC3"), replacement);  // cut short
    EXPECT_EQ(Utf8ToUtf16Le("\xFF"
                            "A"),
              replacement + "A" + '\0');  // no lead byte
    EXPECT_EQ(Utf8ToUtf16Le("\xF0\x9F\x98\x80"), Bytes({0x3D, 0xD8, 0x00, 0xDE}));
}

}  // namespace
