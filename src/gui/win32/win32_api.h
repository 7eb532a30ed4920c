// The Windows API as the window uses it: the wide (W) functions are called by name, so no
// character-set macro is needed, and the lean header keeps min/max and rarely used parts out.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
