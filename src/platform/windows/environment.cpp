#include "platform/environment.h"

#include "platform/secure_wipe.h"
#include "platform/windows/wide_text.h"

#include <span>
#include <windows.h>

namespace cryptbf::platform {

namespace {

// Wipes the wide copy of a value that may be a password when it goes.
class WipedWideText final {
public:
    WipedWideText() = default;
    ~WipedWideText() { SecureWipe(std::as_writable_bytes(std::span(m_text))); }
    WipedWideText(const WipedWideText&) = delete;
    WipedWideText& operator=(const WipedWideText&) = delete;
    std::wstring& Text() { return m_text; }

private:
    std::wstring m_text;
};

} // namespace

std::optional<std::string> EnvironmentText(std::string_view name) {
    const std::wstring wideName = windows::Widen(name);
    WipedWideText value;
    // The size asked for includes the terminating NUL; a value may change between the calls, so
    // ask until it fits.
    SetLastError(ERROR_SUCCESS);
    DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    while (needed != 0) {
        // Never shrunk or grown in place: each new buffer is wiped with the holder.
        WipedWideText larger;
        larger.Text().assign(needed, L'\0');
        const DWORD got = GetEnvironmentVariableW(wideName.c_str(), larger.Text().data(), needed);
        if (got < needed) {
            larger.Text().resize(got);
            value.Text().swap(larger.Text());
            break;
        }
        needed = got;
    }
    if (needed == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
    }
    // An empty value reads as size 0 without an error.
    return windows::Narrow(value.Text());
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
