// Replaces a file's content all at once: a new file in the same folder,
// written and synced, then renamed over the old one. A crash leaves either
// the old file or the new one, never half of either.
#pragma once

#include <string>

// Keeps the old file's permission bits (and owner, where allowed); a
// symbolic link is followed, so the file it names is the one replaced.
bool ReplaceFileAtomically(const std::string& path, const std::string& content, std::string* error);

// Whether this process may replace the file so: it needs the file and a
// new entry in its folder.
bool MayReplaceFile(const std::string& path);
