#include "output_pane.h"

#include <string>

namespace cryptbf::gui::win32 {

void LiftTextLimit(HWND pane) {
    // Zero asks for the largest limit the control supports.
    SendMessageW(pane, EM_SETLIMITTEXT, 0, 0);
}

void AppendLine(HWND pane, std::wstring_view line) {
    std::wstring text(line);
    text += L"\r\n";
    const auto end = static_cast<WPARAM>(GetWindowTextLengthW(pane));
    SendMessageW(pane, EM_SETSEL, end, static_cast<LPARAM>(end));
    // FALSE: the line cannot be undone; it is output, not an edit.
    SendMessageW(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(pane, EM_SCROLLCARET, 0, 0);
}

} // namespace cryptbf::gui::win32
