/* Linked into a copy of the simulator: one import of qlabsent.dll, which is
 * never shipped, so the copy stands in its folder but cannot load. Exported,
 * so that the linker keeps the call and with it the import. */
#include <windows.h>

__declspec(dllimport) int __stdcall qlAbsentFunction(void);

__declspec(dllexport) int __stdcall quorlinkuNeedsAbsent(void) { return qlAbsentFunction(); }
