#include "settings/reg_file_parser.h"

#include <cstdio>

#include "common/hex_digit.h"
#include "settings/reg_file_text.h"

namespace regfile {
namespace {

std::string Trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && FoldCase(s.substr(0, prefix.size())) == FoldCase(prefix);
}

// 1 to max hex digits, nothing else.
bool ParseHexNumber(const std::string& s, size_t maxDigits, uint32_t* value) {
    if (s.empty() || s.size() > maxDigits) return false;
    uint32_t v = 0;
    for (char c : s) {
        const int d = HexDigitValue(c);
        if (d < 0) return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    *value = v;
    return true;
}

// A quoted text at s[pos] with \\ and \" escaped; *end is past the quote.
bool ParseQuoted(const std::string& s, size_t pos, std::string* text, size_t* end) {
    if (pos >= s.size() || s[pos] != '"') return false;
    std::string out;
    for (size_t i = pos + 1; i < s.size(); ++i) {
        if (s[i] == '"') {
            *text = out;
            *end = i + 1;
            return true;
        }
        if (s[i] == '\\') {
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return false;
            ++i;
        }
        out += s[i];
    }
    return false;
}

class Parser {
public:
    explicit Parser(const std::vector<std::string>& lines) : m_lines(lines) {}
    Document Run();

private:
    void Problem(size_t line, const std::string& why) {
        m_document.problems.push_back("line " + std::to_string(line + 1) + ": " + why);
    }
    void Section(size_t line, const std::string& text);
    void ValueLine(size_t first, size_t last, const std::string& text);
    bool ParseData(const std::string& data, Value* value, std::string* why) const;

    const std::vector<std::string>& m_lines;
    Document m_document;
    bool m_unicodeFormat = true;  // Version 5.00: hex text types are UTF-16LE
    enum { kBeforeKeys, kInKey, kElsewhere } m_where = kBeforeKeys;
};

Document Parser::Run() {
    size_t i = 0;
    while (i < m_lines.size() && Trim(m_lines[i]).empty()) ++i;
    const std::string header = i < m_lines.size() ? Trim(m_lines[i]) : std::string();
    if (header == kHeader5) {
        m_unicodeFormat = true;
    } else if (header == kHeader4) {
        m_unicodeFormat = false;
    } else {
        Problem(i < m_lines.size() ? i : 0,
                std::string("not a registry file (no \"") + kHeader5 + "\" line)");
        return m_document;
    }
    m_document.valid = true;

    for (++i; i < m_lines.size(); ++i) {
        const std::string line = Trim(m_lines[i]);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            Section(i, line);
            continue;
        }
        const size_t first = i;
        std::string value = line;
        while (!value.empty() && value.back() == '\\' && i + 1 < m_lines.size()) {
            value.pop_back();
            value += Trim(m_lines[++i]);
        }
        ValueLine(first, i, value);
    }
    return m_document;
}

void Parser::Section(size_t line, const std::string& text) {
    m_where = kElsewhere;
    if (text.back() != ']') {
        Problem(line, "section without its closing ']'");
        return;
    }
    std::string path = text.substr(1, text.size() - 2);
    const bool remove = !path.empty() && path[0] == '-';
    if (remove) path = path.substr(1);
    const std::string hive = kMachineHive;
    if (FoldCase(path) != hive && !StartsWithNoCase(path, hive + "\\")) return;

    Entry entry;
    entry.kind = remove ? Entry::kDeleteKey : Entry::kKey;
    entry.firstLine = entry.lastLine = line;
    entry.path = path.size() > hive.size() ? path.substr(hive.size() + 1) : "";
    m_document.entries.push_back(entry);
    // The values after a deletion belong to no key.
    if (!remove) m_where = kInKey;
}

void Parser::ValueLine(size_t first, size_t last, const std::string& text) {
    if (m_where == kBeforeKeys) {
        Problem(first, "value before any key");
        return;
    }
    if (m_where != kInKey) return;

    Entry entry;
    entry.kind = Entry::kUnreadableValue;
    entry.firstLine = first;
    entry.lastLine = last;
    size_t pos = 0;
    if (!text.empty() && text[0] == '@') {
        pos = 1;  // the key's default value
    } else if (!ParseQuoted(text, 0, &entry.name, &pos)) {
        Problem(first, "not a key, a value or a comment");
        m_document.entries.push_back(entry);
        return;
    }
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos >= text.size() || text[pos] != '=') {
        Problem(first, "value without '='");
        m_document.entries.push_back(entry);
        return;
    }
    const std::string data = Trim(text.substr(pos + 1));
    std::string why;
    if (data == "-") {
        entry.kind = Entry::kDeleteValue;
    } else if (ParseData(data, &entry.value, &why)) {
        entry.kind = Entry::kValue;
    } else {
        Problem(first, "value " + QuoteName(entry.name) + ": " + why);
    }
    m_document.entries.push_back(entry);
}

bool Parser::ParseData(const std::string& data, Value* value, std::string* why) const {
    if (!data.empty() && data[0] == '"') {
        std::string text;
        size_t end = 0;
        if (!ParseQuoted(data, 0, &text, &end) || !Trim(data.substr(end)).empty()) {
            *why = "a text must be one quoted string with only \\\\ and \\\" escaped";
            return false;
        }
        value->type = kSz;
        value->data = text + '\0';
        return true;
    }
    const size_t colon = data.find(':');
    if (colon == std::string::npos) {
        *why = "unknown value type";
        return false;
    }
    const std::string kind = FoldCase(data.substr(0, colon));
    const std::string rest = Trim(data.substr(colon + 1));
    if (kind == "DWORD") {
        uint32_t word = 0;
        if (!ParseHexNumber(rest, 8, &word)) {
            *why = "dword: needs 1 to 8 hex digits";
            return false;
        }
        value->type = kDword;
        value->data.clear();
        for (int k = 0; k < 4; ++k) value->data += static_cast<char>((word >> (8 * k)) & 0xFF);
        return true;
    }
    uint32_t type = kBinary;
    if (kind.compare(0, 4, "HEX(") == 0 && kind.back() == ')') {
        if (!ParseHexNumber(kind.substr(4, kind.size() - 5), 8, &type)) {
            *why = "hex(n): needs a hex type number";
            return false;
        }
    } else if (kind != "HEX") {
        *why = "unknown value type";
        return false;
    }
    std::string bytes;
    size_t pos = 0;
    while (pos < rest.size()) {
        size_t comma = rest.find(',', pos);
        if (comma == std::string::npos) comma = rest.size();
        const std::string item = Trim(rest.substr(pos, comma - pos));
        uint32_t byte = 0;
        // A comma at the very end (left by a wrapped line) ends the loop.
        if (!ParseHexNumber(item, 2, &byte)) {
            *why = "hex bytes must be two hex digits separated by commas";
            return false;
        }
        bytes += static_cast<char>(byte);
        pos = comma + 1;
    }
    value->type = type;
    // A narrow-text query converts the stored UTF-16 of the text types;
    // REGEDIT4 files hold them in narrow text already.
    const bool textType = type == kSz || type == kExpandSz || type == kMultiSz;
    value->data = textType && m_unicodeFormat ? Utf16LeToUtf8(bytes) : bytes;
    return true;
}

}  // namespace

Document Parse(const std::vector<std::string>& lines) { return Parser(lines).Run(); }

std::string KeyLine(const std::string& path) {
    std::string key = path;
    while (!key.empty() && key.back() == '\\') key.pop_back();
    return std::string("[") + kMachineHive + "\\" + key + "]";
}

std::string DwordLine(const std::string& name, uint32_t value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(value));
    return (name.empty() ? std::string("@") : QuoteName(name)) + "=dword:" + digits;
}

std::string QuoteName(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string FoldCase(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool IsBlank(const std::string& line) { return Trim(line).empty(); }

}  // namespace regfile
