// <windows.h> for the framework and the adapters: the ANSI API, and without
// the macros that would rename the ports' own members (LoadString,
// MessageBox) in some files and not in others.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef STRICT
#define STRICT
#endif
// commctrl.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#undef LoadString
#undef MessageBox
