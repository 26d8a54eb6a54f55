// The lines of a .reg file read as what they say: the header, the key
// sections of HKEY_LOCAL_MACHINE and the value lines under them (a value
// goes on over lines that end in a backslash), each entry with the lines
// it stands on. A line that cannot be read is skipped and named, with its
// line number, in the problems. Sections of other hives are skipped with
// their values: the program reads only the machine's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace regfile {

constexpr const char* kHeader5 = "Windows Registry Editor Version 5.00";
constexpr const char* kHeader4 = "REGEDIT4";
constexpr const char* kMachineHive = "HKEY_LOCAL_MACHINE";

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

struct Entry {
    enum Kind {
        kKey,        // [HKEY_LOCAL_MACHINE\path]
        kDeleteKey,  // [-HKEY_LOCAL_MACHINE\path]
        kValue,      // "name"=data, @=data
        kDeleteValue,
        kUnreadableValue,  // a value line of a key that could not be read
    };
    Kind kind = kKey;
    size_t firstLine = 0;  // physical lines, counted from 0
    size_t lastLine = 0;
    std::string path;  // keys: below HKEY_LOCAL_MACHINE, as written
    std::string name;  // values: "" for the key's default value
    Value value;       // kValue
};

struct Document {
    bool valid = false;  // the file starts with one of the two headers
    std::vector<Entry> entries;
    std::vector<std::string> problems;  // "line N: why", N counted from 1
};

Document Parse(const std::vector<std::string>& lines);

// The lines an edit writes.
std::string KeyLine(const std::string& path);
std::string DwordLine(const std::string& name, uint32_t value);
// "name" with \\ and \" escaped, as a value line writes it.
std::string QuoteName(const std::string& name);

// The form names and paths are compared in: ASCII upper case.
std::string FoldCase(std::string s);
bool IsBlank(const std::string& line);

}  // namespace regfile
