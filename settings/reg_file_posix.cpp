#include "settings/reg_file_posix.h"

#include <cstdio>

namespace {

constexpr const char* kHeader5 = "Windows Registry Editor Version 5.00";
constexpr const char* kHeader4 = "REGEDIT4";
constexpr const char* kMachineHive = "HKEY_LOCAL_MACHINE";
// A 32-bit program on 64-bit Windows sees SOFTWARE\WOW6432Node as SOFTWARE,
// and regedit exports the 32-bit view's keys under that name.
constexpr const char* kWow64Prefix = "SOFTWARE\\WOW6432NODE";

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && Upper(s.substr(0, prefix.size())) == Upper(prefix);
}

std::string Trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1 to max hex digits, nothing else.
bool ParseHexNumber(const std::string& s, size_t maxDigits, uint32_t* value) {
    if (s.empty() || s.size() > maxDigits) return false;
    uint32_t v = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    *value = v;
    return true;
}

void AppendUtf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
        *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out += static_cast<char>(0xC0 | (cp >> 6));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += static_cast<char>(0xE0 | (cp >> 12));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (cp >> 18));
        *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Little-endian UTF-16 to UTF-8 (this system's narrow text); an odd last
// byte is dropped, a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::string& bytes) {
    std::string out;
    const size_t units = bytes.size() / 2;
    auto unit = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8;
    };
    for (size_t i = 0; i < units; ++i) {
        uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        AppendUtf8(cp, &out);
    }
    return out;
}

std::string Utf8ToUtf16(const std::string& text) {
    std::string out;
    auto put = [&](uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        }
        if (len > 1) {
            if (i + len > text.size()) {
                cp = 0xFFFD;
                len = 1;
            } else {
                for (size_t k = 1; k < len; ++k)
                    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            }
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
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

// "SOFTWARE\Vexmoor\Quorlink\" and the like: the form keys are compared in.
std::string NormalKey(const std::string& path) {
    std::string key = Upper(path);
    while (!key.empty() && key.back() == '\\') key.pop_back();
    const std::string wow = kWow64Prefix;
    if (key == wow) return "SOFTWARE";
    if (key.compare(0, wow.size() + 1, wow + "\\") == 0) return "SOFTWARE" + key.substr(wow.size());
    return key;
}

std::string WithoutTrailingBackslash(std::string path) {
    while (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

}  // namespace

std::string RegFile::QuoteName(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

void RegFile::Parse(const std::string& bytes) {
    std::string text = bytes;
    m_utf16 = false;
    m_bom = false;
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
        static_cast<unsigned char>(text[1]) == 0xFE) {
        m_utf16 = true;  // regedit's own export
        text = Utf16ToUtf8(text.substr(2));
    } else if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        m_bom = true;
        text = text.substr(3);
    }

    m_lines.clear();
    m_lineEnd = "\r\n";
    size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr) line.pop_back();
        if (first && nl < text.size()) m_lineEnd = cr ? "\r\n" : "\n";
        first = false;
        m_lines.push_back(line);
        start = nl + 1;
    }
    Evaluate();
}

std::string RegFile::Serialize() const {
    std::string text;
    for (const std::string& line : m_lines) text += line + m_lineEnd;
    if (m_utf16) return "\xFF\xFE" + Utf8ToUtf16(text);
    return m_bom ? "\xEF\xBB\xBF" + text : text;
}

void RegFile::Problem(size_t line, const std::string& why) {
    m_problems.push_back("line " + std::to_string(line + 1) + ": " + why);
}

void RegFile::Evaluate() {
    m_valid = false;
    m_keys.clear();
    m_values.clear();
    m_sectionEnd.clear();
    m_problems.clear();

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
        return;
    }
    m_valid = true;

    enum { kBeforeKeys, kInKey, kElsewhere } where = kBeforeKeys;
    std::string current;
    for (++i; i < m_lines.size(); ++i) {
        const std::string line = Trim(m_lines[i]);
        if (line.empty() || line[0] == ';') continue;

        if (line[0] == '[') {
            if (line.back() != ']') {
                Problem(i, "section without its closing ']'");
                where = kElsewhere;
                continue;
            }
            std::string path = line.substr(1, line.size() - 2);
            const bool remove = !path.empty() && path[0] == '-';
            if (remove) path = path.substr(1);
            const std::string hive = kMachineHive;
            where = kElsewhere;
            if (Upper(path) != hive && !StartsWithNoCase(path, hive + "\\")) continue;
            const std::string relative =
                path.size() > hive.size() ? path.substr(hive.size() + 1) : "";
            const std::string key = NormalKey(relative);
            if (remove) {
                // The key goes with every subkey below it.
                for (auto it = m_keys.begin(); it != m_keys.end();) {
                    const bool below =
                        *it == key || it->compare(0, key.size() + 1, key + "\\") == 0;
                    if (below) {
                        m_values.erase(*it);
                        m_sectionEnd.erase(*it);
                        it = m_keys.erase(it);
                    } else {
                        ++it;
                    }
                }
                continue;
            }
            for (size_t cut = key.find('\\'); cut != std::string::npos;
                 cut = key.find('\\', cut + 1))
                m_keys.insert(key.substr(0, cut));
            m_keys.insert(key);
            m_sectionEnd[key] = i;
            current = key;
            where = kInKey;
            continue;
        }

        // A value; hex lists go on over lines that end in a backslash.
        const size_t first = i;
        std::string value = line;
        while (!value.empty() && value.back() == '\\' && i + 1 < m_lines.size()) {
            value.pop_back();
            value += Trim(m_lines[++i]);
        }
        if (where == kBeforeKeys) {
            Problem(first, "value before any key");
        } else if (where == kInKey) {
            EvaluateValue(current, first, i, value);
            m_sectionEnd[current] = i;
        }
    }
}

void RegFile::EvaluateValue(const std::string& key, size_t first, size_t last,
                            const std::string& text) {
    std::string name;
    size_t pos = 0;
    if (!text.empty() && text[0] == '@') {
        pos = 1;  // the key's default value
    } else if (!ParseQuoted(text, 0, &name, &pos)) {
        Problem(first, "not a key, a value or a comment");
        return;
    }
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos >= text.size() || text[pos] != '=') {
        Problem(first, "value without '='");
        return;
    }
    const std::string data = Trim(text.substr(pos + 1));
    Values& values = m_values[key];
    if (data == "-") {
        values.erase(Upper(name));
        return;
    }
    Located located;
    std::string why;
    if (!ParseData(data, &located.value, &why)) {
        Problem(first, "value " + QuoteName(name) + ": " + why);
        return;
    }
    located.firstLine = first;
    located.lastLine = last;
    values[Upper(name)] = located;
}

bool RegFile::ParseData(const std::string& data, Value* value, std::string* why) const {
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
    const std::string kind = Upper(data.substr(0, colon));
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
    value->data = textType && m_unicodeFormat ? Utf16ToUtf8(bytes) : bytes;
    return true;
}

bool RegFile::KeyExists(const std::string& path) const {
    return m_valid && m_keys.count(NormalKey(path)) != 0;
}

bool RegFile::Find(const std::string& path, const std::string& name, Value* value) const {
    if (!KeyExists(path)) return false;
    const auto key = m_values.find(NormalKey(path));
    if (key == m_values.end()) return false;
    const auto it = key->second.find(Upper(name));
    if (it == key->second.end()) return false;
    *value = it->second.value;
    return true;
}

void RegFile::SetDword(const std::string& path, const std::string& name, uint32_t value) {
    if (!KeyExists(path)) return;
    const std::string key = NormalKey(path);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(value));
    const std::string line =
        (name.empty() ? std::string("@") : QuoteName(name)) + "=dword:" + digits;

    const auto values = m_values.find(key);
    const auto old =
        values == m_values.end() ? Values::iterator() : values->second.find(Upper(name));
    if (values != m_values.end() && old != values->second.end()) {
        const Located& at = old->second;
        m_lines.erase(m_lines.begin() + static_cast<long>(at.firstLine) + 1,
                      m_lines.begin() + static_cast<long>(at.lastLine) + 1);
        m_lines[at.firstLine] = line;
    } else if (m_sectionEnd.count(key) != 0) {
        m_lines.insert(m_lines.begin() + static_cast<long>(m_sectionEnd[key]) + 1, line);
    } else {
        // A parent that only its subkeys' sections made: give it its own.
        if (!m_lines.empty() && !Trim(m_lines.back()).empty()) m_lines.push_back("");
        m_lines.push_back(std::string("[") + kMachineHive + "\\" + WithoutTrailingBackslash(path) +
                          "]");
        m_lines.push_back(line);
    }
    Evaluate();
}
