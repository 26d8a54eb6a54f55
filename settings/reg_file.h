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

#include "settings/reg_file_parser.h"
#include "settings/reg_file_text.h"

class RegFile {
public:
    using Value = regfile::Value;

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

private:
    struct Located {
        Value value;
        size_t firstLine;
        size_t lastLine;
    };
    using Values = std::map<std::string, Located>;  // by folded name

    void Evaluate();
    void DeleteKey(const std::string& key);

    std::vector<std::string> m_lines;  // physical lines, UTF-8, no line ends
    RegFileEncoding m_encoding;

    bool m_valid = false;
    std::set<std::string> m_keys;                // folded paths of live keys
    std::map<std::string, Values> m_values;      // by folded key path
    std::map<std::string, size_t> m_sectionEnd;  // key -> last line of its last section
    std::vector<std::string> m_problems;
};
