// The text of a .reg file: its bytes as lines of narrow (UTF-8) text, and
// those lines back as bytes in the same form. regedit exports "Windows
// Registry Editor Version 5.00" files as UTF-16LE after an FF FE mark;
// REGEDIT4 files and files written by hand are 8-bit text and pass through
// byte for byte.
#pragma once

#include <string>
#include <vector>

struct RegFileEncoding {
    bool utf16 = false;            // UTF-16LE after an FF FE mark
    bool utf8Mark = false;         // an EF BB BF mark before 8-bit text
    std::string lineEnd = "\r\n";  // the first line's end, used for every line
};

// Physical lines without their ends ("\r\n" or "\n"); a file without any
// line end keeps CR LF for the lines written later.
std::vector<std::string> DecodeRegFileText(const std::string& bytes, RegFileEncoding* encoding);
// Each line followed by the file's line end, in the file's encoding.
std::string EncodeRegFileText(const std::vector<std::string>& lines,
                              const RegFileEncoding& encoding);

// Little-endian UTF-16 to UTF-8, as a narrow-text query converts the text
// types: an odd last byte is dropped, a lone surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(const std::string& bytes);
// UTF-8 to little-endian UTF-16; a malformed sequence becomes U+FFFD.
std::string Utf8ToUtf16Le(const std::string& text);
