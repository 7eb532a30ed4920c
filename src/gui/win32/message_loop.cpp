#include "message_loop.h"

namespace cryptbf::gui::win32 {

int RunMessageLoop(HWND window) {
    MSG message{};
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            return static_cast<int>(message.wParam);
        }
        if (got == -1) {
            return 1; // the queue itself failed; nothing more can be shown
        }
        if (IsWindow(window) != FALSE && IsDialogMessageW(window, &message) != FALSE) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace cryptbf::gui::win32
