// The folder part of a path, by the rules of the system it names: Windows
// takes '\' and '/' and has drive roots, POSIX has '/' alone (a backslash
// is part of a file name there).
#pragma once

#include <string>

enum class PathStyle { kWindows, kPosix };

// Everything before the last separator; a root keeps its separator ("/",
// "C:\", "\"), since without it the folder would be another one. Empty
// when the path names no folder.
inline std::string FolderOfPath(const std::string& path, PathStyle style) {
    const bool windows = style == PathStyle::kWindows;
    const size_t slash = path.find_last_of(windows ? "\\/" : "/");
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return path.substr(0, 1);
    // "C:\x.exe" keeps its root: "C:\" is a folder, "C:" is not.
    if (windows && slash == 2 && path[1] == ':') return path.substr(0, 3);
    return path.substr(0, slash);
}
