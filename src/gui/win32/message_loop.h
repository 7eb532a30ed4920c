// The program's message loop.
#pragma once

#include "win32_api.h"

namespace cryptbf::gui::win32 {

// Dispatches messages until WM_QUIT and returns its exit code. Keys meant for window go through
// the dialog manager first: Tab and Shift+Tab move between its controls, Enter and Space press
// the focused button.
int RunMessageLoop(HWND window);

} // namespace cryptbf::gui::win32
