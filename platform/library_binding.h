// Binding a DLL's functions by name, from a fixed list of folders only: a
// bare file name would let the loader search the current directory and
// PATH, where a planted copy could run with the program's rights.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class LibraryLoader {
public:
    virtual ~LibraryLoader() = default;
    // Loads the library at a full path; false when it cannot.
    virtual bool Load(const std::string& path) = 0;
    // The address of an export of the loaded library, null when missing.
    virtual void* Find(const char* name) = 0;
    virtual void Unload() = 0;
};

struct BindResult {
    enum Status { kBound, kNoLibrary, kNoFunction };
    Status status = kNoLibrary;
    std::string path;                       // the library used, when one loaded
    const char* missingFunction = nullptr;  // the first name not found
};

// The folder and the file name joined by one backslash, never two.
inline std::string JoinPath(const std::string& folder, const std::string& file) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + file;
    return folder + '\\' + file;
}

// Tries each folder in turn (empty ones are skipped) and takes the first
// library that loads; every name must then be found in it, else the
// library is unloaded and the first missing name reported: a partial
// library is never used, and no other folder is tried. slots[i] receives
// names[i].
inline BindResult BindLibrary(LibraryLoader& loader, const std::vector<std::string>& folders,
                              const std::string& fileName, const char* const* names, void** slots,
                              size_t count) {
    BindResult result;
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        const std::string path = JoinPath(folder, fileName);
        if (!loader.Load(path)) continue;
        result.path = path;
        for (size_t i = 0; i < count; ++i) {
            slots[i] = loader.Find(names[i]);
            if (slots[i] == nullptr) {
                for (size_t j = 0; j < count; ++j) slots[j] = nullptr;
                loader.Unload();
                result.status = BindResult::kNoFunction;
                result.missingFunction = names[i];
                return result;
            }
        }
        result.status = BindResult::kBound;
        return result;
    }
    return result;
}

// What the user is told when the binding failed.
inline std::string BindFailureText(const BindResult& result, const std::string& fileName,
                                   const std::string& remedy) {
    std::string text;
    if (result.status == BindResult::kNoFunction) {
        text = "The function " + std::string(result.missingFunction) +
               " was not found in the library " + result.path + ".";
    } else {
        text = "The library " + fileName +
               " could not be loaded from the program's folder or from the system folder.";
    }
    return text + "  " + remedy;
}
