// The maker's bus-access library, quorlinku.dll: four exports under their
// undecorated names, stdcall, every argument 32 bits wide. The returned
// status is never read by the program.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#define QUORLINKU_CALL __stdcall
#else
#define QUORLINKU_CALL
#endif

#define QUORLINKU_DLL_NAME "quorlinku.dll"

extern "C" {
typedef uint32_t(QUORLINKU_CALL* PciConfigIn8Fn)(uint32_t bus, uint32_t device, uint32_t function,
                                                 uint32_t offset, uint8_t* value);
typedef uint32_t(QUORLINKU_CALL* PciConfigIn32Fn)(uint32_t bus, uint32_t device, uint32_t function,
                                                  uint32_t offset, uint32_t* value);
typedef uint32_t(QUORLINKU_CALL* PciConfigOut32Fn)(uint32_t bus, uint32_t device, uint32_t function,
                                                   uint32_t offset, uint32_t value);
typedef uint32_t(QUORLINKU_CALL* PciMemoryOut32Fn)(uint32_t address, uint32_t value);
}

// The exports, each by its undecorated name beside the type of its pointer:
// the one list that ties a name to what it is bound to.
#define QUORLINKU_EXPORTS(X)            \
    X(pciConfigIn8, PciConfigIn8Fn)     \
    X(pciConfigIn32, PciConfigIn32Fn)   \
    X(pciConfigOut32, PciConfigOut32Fn) \
    X(pciMemoryOut32, PciMemoryOut32Fn)
