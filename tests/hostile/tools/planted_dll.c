/* A quorlinku.dll planted where the program must never look (the working
 * directory, a folder on PATH, the system folder when a copy stands beside
 * the program). Loading it is the harm: its DllMain runs with the program's
 * rights before any function is called. So it says so at once, in the trace
 * file the simulator would write, and again at each call of its four
 * functions. Plain C, so that the 64-bit cross compiler builds it too. */
#include <windows.h>

#include <stdint.h>

static void Mark(const char* what) {
    char path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("QUORLINKU_TRACE", path, sizeof path);
    if (length == 0 || length >= sizeof path) return;
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, "planted quorlinku.dll: ", 23, &written, NULL);
    WriteFile(file, what, lstrlenA(what), &written, NULL);
    WriteFile(file, "\n", 1, &written, NULL);
    CloseHandle(file);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) Mark("loaded");
    return TRUE;
}

uint32_t __stdcall pciConfigIn8(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                                uint8_t* value) {
    (void)bus, (void)device, (void)function, (void)offset;
    Mark("pciConfigIn8");
    *value = 0xFF;
    return 0;
}

uint32_t __stdcall pciConfigIn32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                                 uint32_t* value) {
    (void)bus, (void)device, (void)function, (void)offset;
    Mark("pciConfigIn32");
    *value = 0xFFFFFFFF;
    return 0;
}

uint32_t __stdcall pciConfigOut32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                                  uint32_t value) {
    (void)bus, (void)device, (void)function, (void)offset, (void)value;
    Mark("pciConfigOut32");
    return 0;
}

uint32_t __stdcall pciMemoryOut32(uint32_t address, uint32_t value) {
    (void)address, (void)value;
    Mark("pciMemoryOut32");
    return 0;
}
