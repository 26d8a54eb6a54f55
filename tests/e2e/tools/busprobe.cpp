// Calls quorlinku.dll as the program binds it (by undecorated name), one call
// per argument group, so that the simulated library can be tested alone:
//   busprobe in32 B D F O | in8 B D F O | out32 B D F O V | mem32 A V ...
// Prints each value read, one per line, in hex.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/quorlinku.h"

namespace {
uint32_t Number(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 0)); }

// FARPROC to the declared type, through void* as GetProcAddress's users must.
template <typename Fn>
Fn Bind(HMODULE library, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}
}  // namespace

int main(int argc, char** argv) {
    HMODULE library = LoadLibraryA(QUORLINKU_DLL_NAME);
    if (library == nullptr) {
        std::fprintf(stderr, "busprobe: cannot load %s\n", QUORLINKU_DLL_NAME);
        return 2;
    }
    auto in8 = Bind<PciConfigIn8Fn>(library, "pciConfigIn8");
    auto in32 = Bind<PciConfigIn32Fn>(library, "pciConfigIn32");
    auto out32 = Bind<PciConfigOut32Fn>(library, "pciConfigOut32");
    auto mem32 = Bind<PciMemoryOut32Fn>(library, "pciMemoryOut32");
    if (!in8 || !in32 || !out32 || !mem32) {
        std::fprintf(stderr, "busprobe: an export is missing\n");
        return 3;
    }
    for (int i = 1; i < argc;) {
        const char* verb = argv[i];
        auto arg = [&](int k) { return i + k < argc ? Number(argv[i + k]) : 0u; };
        if (std::strcmp(verb, "in32") == 0) {
            uint32_t value = 0;
            in32(arg(1), arg(2), arg(3), arg(4), &value);
            std::printf("%08x\n", static_cast<unsigned>(value));
            i += 5;
        } else if (std::strcmp(verb, "in8") == 0) {
            // Guard bytes around the destination: exactly one byte may change.
            uint8_t bytes[3] = {0x5A, 0x5A, 0x5A};
            in8(arg(1), arg(2), arg(3), arg(4), &bytes[1]);
            std::printf("%02x %02x %02x\n", bytes[0], bytes[1], bytes[2]);
            i += 5;
        } else if (std::strcmp(verb, "out32") == 0) {
            out32(arg(1), arg(2), arg(3), arg(4), arg(5));
            i += 6;
        } else if (std::strcmp(verb, "mem32") == 0) {
            mem32(arg(1), arg(2));
            i += 3;
        } else {
            std::fprintf(stderr, "busprobe: unknown call %s\n", verb);
            return 4;
        }
    }
    std::fflush(stdout);
    return 0;
}
