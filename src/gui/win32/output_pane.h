// Lines appended to the window's read-only multi-line edit control, the output pane.
#pragma once

#include "win32_api.h"

#include <string_view>

namespace cryptbf::gui::win32 {

// A multi-line edit control takes about 30000 characters by default and silently drops what
// goes beyond; the pane keeps every line until the window closes.
void LiftTextLimit(HWND pane);

// Appends line, ended by CR LF, after the pane's last character whatever the caret or selection
// is, and scrolls to it. The pane's text is therefore its lines, each followed by CR LF.
void AppendLine(HWND pane, std::wstring_view line);

} // namespace cryptbf::gui::win32
