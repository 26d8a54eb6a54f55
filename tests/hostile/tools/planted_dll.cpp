// A quorlinku.dll planted where the program must never look (the working
// directory, a folder on PATH). Loading it is the harm: its DllMain runs
// with the program's rights before any function is called. So it says so
// at once, in the trace file the simulator would write, and again at each
// call of its four functions.
#include <windows.h>

#include <stdint.h>

namespace {

void Mark(const char* what) {
    char path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("QUORLINKU_TRACE", path, sizeof path);
    if (length == 0 || length >= sizeof path) return;
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, "planted quorlinku.dll: ", 23, &written, nullptr);
    WriteFile(file, what, lstrlenA(what), &written, nullptr);
    WriteFile(file, "\n", 1, &written, nullptr);
    CloseHandle(file);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) Mark("loaded");
    return TRUE;
}

extern "C" {

uint32_t __stdcall pciConfigIn8(uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* value) {
    Mark("pciConfigIn8");
    *value = 0xFF;
    return 0;
}

uint32_t __stdcall pciConfigIn32(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t* value) {
    Mark("pciConfigIn32");
    *value = 0xFFFFFFFF;
    return 0;
}

uint32_t __stdcall pciConfigOut32(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    Mark("pciConfigOut32");
    return 0;
}

uint32_t __stdcall pciMemoryOut32(uint32_t, uint32_t) {
    Mark("pciMemoryOut32");
    return 0;
}

}  // extern "C"
