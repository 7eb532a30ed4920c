#include "platform/console.h"

#include <windows.h>

namespace cryptbf::platform {

bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    // The call fails for a file or pipe.
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool StandardOutputIsConsole() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

} // namespace cryptbf::platform
