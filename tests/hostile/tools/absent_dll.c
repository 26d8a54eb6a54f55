/* qlabsent.dll: built only for its import library. The DLL itself is never
 * put where a program looks, so a library that imports it cannot load. */
#include <windows.h>

__declspec(dllexport) int __stdcall qlAbsentFunction(void) { return 0; }
