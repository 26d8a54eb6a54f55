// Where the settings live: the base key under HKEY_LOCAL_MACHINE and the
// names of its values and of the per-device values.
#pragma once

#include <cstdint>
#include <string>

namespace settings {

// The trailing backslash is part of the path: a per-device key name is
// appended to it directly.
constexpr const char* kBaseKey = "SOFTWARE\\Vexmoor\\Quorlink\\";

constexpr const char* kRevisionMask = "revisionMask";
constexpr const char* kRevisionOffset = "revisionOffset";
constexpr const char* kInstallDir = "InstallDir";
constexpr const char* kDoNotFoundWarning = "doNotFoundWarning";

constexpr const char* kIsTesk = "isTesk";
constexpr const char* kDoCacheLine = "doCacheLine";
constexpr const char* kDoStocr = "doSTOCR";
constexpr const char* kDoCompatibilityCheck = "doCompatibilityCheck";

constexpr uint32_t kInstallDirBufferSize = 256;

// The per-device key of an identifier word: eight uppercase hex digits.
std::string DeviceKeyPath(uint32_t id);

}  // namespace settings
