// Binding quorlinku.dll: which folders, in which order, which names fill
// which pointers, and what the user is told when it fails. Portable; the
// Win32 adapter only brings the loader and the two folders.
#pragma once

#include <cstring>
#include <string>

#include "platform/library_binding.h"
#include "platform/quorlinku.h"
#include "res/catalogue.h"

// One pointer per export, named as the export is.
struct QuorlinkuExports {
#define QUORLINKU_POINTER(name, type) type name = nullptr;
    QUORLINKU_EXPORTS(QUORLINKU_POINTER)
#undef QUORLINKU_POINTER
};

// The program's own folder first, then the system folder (an unknown one,
// empty, is skipped). On success every pointer is set, each to the export of
// its own name; on failure none is touched.
inline BindResult BindQuorlinku(LibraryLoader& loader, const std::string& programFolder,
                                const std::string& systemFolder, QuorlinkuExports* exports) {
    static const char* const kNames[] = {
#define QUORLINKU_NAME(name, type) #name,
        QUORLINKU_EXPORTS(QUORLINKU_NAME)
#undef QUORLINKU_NAME
    };
    constexpr size_t kCount = sizeof(kNames) / sizeof(kNames[0]);
    void* slots[kCount] = {};
    const BindResult result = BindLibrary(loader, {programFolder, systemFolder}, QUORLINKU_DLL_NAME,
                                          kNames, slots, kCount);
    if (result.status != BindResult::kBound) return result;
    const auto addressOf = [&](const char* name) -> void* {
        for (size_t i = 0; i < kCount; ++i)
            if (std::strcmp(kNames[i], name) == 0) return slots[i];
        return nullptr;
    };
#define QUORLINKU_TAKE(name, type) exports->name = reinterpret_cast<type>(addressOf(#name));
    QUORLINKU_EXPORTS(QUORLINKU_TAKE)
#undef QUORLINKU_TAKE
    return result;
}

// What the user is told when Bind failed.
inline std::string QuorlinkuBindFailureText(const BindResult& result) {
    static const BindFailureTexts kTexts = {
        QL_LIBRARY_NOT_LOADED,    QL_LIBRARY_ATTEMPT, QL_LIBRARY_NO_FUNCTION,
        QL_LIBRARY_UNSAFE_SEARCH, QL_LIBRARY_REMEDY,  QL_SYSTEM_ERROR,
        QL_SYSTEM_ERROR_UNKNOWN,
    };
    return BindFailureText(result, QUORLINKU_DLL_NAME, kTexts);
}
