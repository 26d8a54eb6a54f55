#include "settings/reg_file.h"

#include <cstddef>

namespace {

// A 32-bit program on 64-bit Windows sees SOFTWARE\WOW6432Node as SOFTWARE,
// and regedit exports the 32-bit view's keys under that name.
constexpr const char* kWow64Prefix = "SOFTWARE\\WOW6432NODE";

// "SOFTWARE\Vexmoor\Quorlink\" and the like: the form keys are compared in.
std::string NormalKey(const std::string& path) {
    std::string key = regfile::FoldCase(path);
    while (!key.empty() && key.back() == '\\') key.pop_back();
    const std::string wow = kWow64Prefix;
    if (key == wow) return "SOFTWARE";
    if (key.compare(0, wow.size() + 1, wow + "\\") == 0) return "SOFTWARE" + key.substr(wow.size());
    return key;
}

}  // namespace

void RegFile::Parse(const std::string& bytes) {
    m_lines = DecodeRegFileText(bytes, &m_encoding);
    Evaluate();
}

std::string RegFile::Serialize() const { return EncodeRegFileText(m_lines, m_encoding); }

void RegFile::DeleteKey(const std::string& key) {
    // The key goes with every subkey below it.
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        const bool below = *it == key || it->compare(0, key.size() + 1, key + "\\") == 0;
        if (below) {
            m_values.erase(*it);
            m_sectionEnd.erase(*it);
            it = m_keys.erase(it);
        } else {
            ++it;
        }
    }
}

void RegFile::Evaluate() {
    regfile::Document document = regfile::Parse(m_lines);
    m_valid = document.valid;
    m_problems = std::move(document.problems);
    m_keys.clear();
    m_values.clear();
    m_sectionEnd.clear();

    // The entries in file order, as an import applies them: a later
    // assignment or deletion wins.
    std::string current;
    for (const regfile::Entry& entry : document.entries) {
        switch (entry.kind) {
            case regfile::Entry::kKey: {
                const std::string key = NormalKey(entry.path);
                for (size_t cut = key.find('\\'); cut != std::string::npos;
                     cut = key.find('\\', cut + 1))
                    m_keys.insert(key.substr(0, cut));
                m_keys.insert(key);
                m_sectionEnd[key] = entry.lastLine;
                current = key;
                break;
            }
            case regfile::Entry::kDeleteKey: DeleteKey(NormalKey(entry.path)); break;
            case regfile::Entry::kValue:
                m_values[current][regfile::FoldCase(entry.name)] =
                    Located{entry.value, entry.firstLine, entry.lastLine};
                m_sectionEnd[current] = entry.lastLine;
                break;
            case regfile::Entry::kDeleteValue:
                m_values[current].erase(regfile::FoldCase(entry.name));
                m_sectionEnd[current] = entry.lastLine;
                break;
            case regfile::Entry::kUnreadableValue:
                // Still a line of the section: a new value goes after it.
                m_sectionEnd[current] = entry.lastLine;
                break;
        }
    }
}

bool RegFile::KeyExists(const std::string& path) const {
    return m_valid && m_keys.count(NormalKey(path)) != 0;
}

bool RegFile::Find(const std::string& path, const std::string& name, Value* value) const {
    if (!KeyExists(path)) return false;
    const auto key = m_values.find(NormalKey(path));
    if (key == m_values.end()) return false;
    const auto it = key->second.find(regfile::FoldCase(name));
    if (it == key->second.end()) return false;
    *value = it->second.value;
    return true;
}

void RegFile::SetDword(const std::string& path, const std::string& name, uint32_t value) {
    if (!KeyExists(path)) return;
    const std::string key = NormalKey(path);
    const std::string line = regfile::DwordLine(name, value);

    const auto values = m_values.find(key);
    const auto old = values == m_values.end() ? Values::iterator()
                                              : values->second.find(regfile::FoldCase(name));
    if (values != m_values.end() && old != values->second.end()) {
        const Located& at = old->second;
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(at.firstLine) + 1,
                      m_lines.begin() + static_cast<std::ptrdiff_t>(at.lastLine) + 1);
        m_lines[at.firstLine] = line;
    } else if (m_sectionEnd.count(key) != 0) {
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(m_sectionEnd[key]) + 1, line);
    } else {
        // A parent that only its subkeys' sections made: give it its own.
        if (!m_lines.empty() && !regfile::IsBlank(m_lines.back())) m_lines.push_back("");
        m_lines.push_back(regfile::KeyLine(path));
        m_lines.push_back(line);
    }
    Evaluate();
}
