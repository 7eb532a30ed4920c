// Sizes designed at 96 pixels per inch, turned into the pixels of the monitor a window is on.
//
// The newer functions (per-monitor awareness, a window's own resolution) are looked up at run
// time, so the program still starts on systems that lack them and falls back to the screen's
// resolution there.
#pragma once

#include "win32_api.h"

namespace cryptbf::gui::win32 {

// Asks to draw at the monitors' real resolution instead of being stretched by the system:
// per monitor where the system offers it, else for the whole system. Call before any window.
void BecomeDpiAware();

// The resolution the window is drawn at, in pixels per inch.
unsigned DpiOf(HWND window);

// A length designed at the design resolution, at dpi.
int Scaled(int designPixels, unsigned dpi);

// The outer rectangle (frame included) of a window whose client area is width x height, at the
// origin.
RECT OuterRectForClient(int width, int height, DWORD style, DWORD extendedStyle, unsigned dpi);

} // namespace cryptbf::gui::win32
