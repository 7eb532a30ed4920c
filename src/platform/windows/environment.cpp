#include "platform/environment.h"

#include "platform/secure_wipe.h"
#include "platform/windows/wide_text.h"

#include <string>
#include <windows.h>

namespace cryptbf::platform {

std::optional<std::string> EnvironmentText(std::string_view name) {
    const std::wstring wideName = windows::Widen(name);
    // The wide copies of a value that may be a password are wiped when they go.
    std::wstring value;
    const WipeOnExit wipeValue(value);
    // The size asked for includes the terminating NUL; a value may change between the calls, so
    // ask until it fits.
    SetLastError(ERROR_SUCCESS);
    DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    while (needed != 0) {
        // Never grown in place: each new buffer is wiped when it goes.
        std::wstring larger(needed, L'\0');
        const WipeOnExit wipeLarger(larger);
        const DWORD got = GetEnvironmentVariableW(wideName.c_str(), larger.data(), needed);
        if (got < needed) {
            larger.resize(got);
            value.swap(larger);
            break;
        }
        needed = got;
    }
    if (needed == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
    }
    // An empty value reads as size 0 without an error.
    return windows::Narrow(value);
}

void RemoveFromEnvironment(std::string_view name) noexcept {
    try {
        // The environment block belongs to the system's run-time library: the variable is taken
        // out; its bytes are not reached to be overwritten.
        ::SetEnvironmentVariableW(windows::Widen(name).c_str(), nullptr);
    } catch (...) {
        // Only the name's conversion can fail; nothing was changed.
    }
}

} // namespace cryptbf::platform
