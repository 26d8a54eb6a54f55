// The settings as a Windows .reg text file ("Windows Registry Editor
// Version 5.00" or "REGEDIT4"): what an import of the file into an empty
// registry would hold, under HKEY_LOCAL_MACHINE, with every value's bytes
// as RegQueryValueExA hands them out. Writing a DWORD edits the text in
// place, so comments, order and the other values survive a rewrite.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class RegFile {
public:
    enum Type : uint32_t {
        kNone = 0,
        kSz = 1,
        kExpandSz = 2,
        kBinary = 3,
        kDword = 4,
        kMultiSz = 7,
    };
    struct Value {
        uint32_t type = kNone;
        std::string data;  // the bytes a narrow-text query returns
    };

    // Replaces the document. Lines that cannot be read are skipped and
    // named in Problems(); a text without the header holds no key at all.
    void Parse(const std::string& bytes);
    // The document's text, in the encoding and line ends it was read with.
    std::string Serialize() const;

    // Paths are relative to HKEY_LOCAL_MACHINE, compared without case; a
    // trailing backslash is ignored. A key exists when a section names it
    // or one of its subkeys (an import creates the parents).
    bool KeyExists(const std::string& path) const;
    bool Find(const std::string& path, const std::string& name, Value* value) const;
    // Stores a REG_DWORD in an existing key, replacing the value's line
    // or adding one to the key's section (or a new section).
    void SetDword(const std::string& path, const std::string& name, uint32_t value);

    const std::vector<std::string>& Problems() const { return m_problems; }

    // "name" with \\ and \" escaped, as a value line writes it.
    static std::string QuoteName(const std::string& name);

private:
    struct Located {
        Value value;
        size_t firstLine;
        size_t lastLine;
    };
    using Values = std::map<std::string, Located>;  // by upper-case name

    void Evaluate();
    void EvaluateValue(const std::string& key, size_t first, size_t last, const std::string& text);
    bool ParseData(const std::string& data, Value* value, std::string* why) const;
    void Problem(size_t line, const std::string& why);

    std::vector<std::string> m_lines;  // physical lines, UTF-8, no line ends
    std::string m_lineEnd = "\r\n";
    bool m_utf16 = false;
    bool m_bom = false;           // a UTF-8 byte-order mark
    bool m_unicodeFormat = true;  // Version 5.00: hex strings are UTF-16LE

    bool m_valid = false;
    std::set<std::string> m_keys;                // upper-case paths of live keys
    std::map<std::string, Values> m_values;      // by upper-case key path
    std::map<std::string, size_t> m_sectionEnd;  // key -> last line of its last section
    std::vector<std::string> m_problems;
};
