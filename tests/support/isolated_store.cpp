/*
 * Swaps environment variables for an object's lifetime and then puts the old values back, with
 * nullopt standing for a variable that was not set. On Windows names and values are converted
 * between UTF-8 and UTF-16 on the way; elsewhere the bytes pass unchanged.
 */
#include "isolated_store.h"

#include <cstdlib>
#ifdef _WIN32
#include <windows.h>
#endif

namespace cryptbf::test {

namespace {

#ifdef _WIN32
// Windows keeps the environment as wide text; values here are UTF-8, as the program reads them.
std::wstring Wide(const std::string& text) {
    // UTF-8 never yields more UTF-16 units than it has bytes (a two-byte letter gives one unit),
    // so this room is enough. Empty text or a failed conversion ends as an empty string.
    std::wstring wide(text.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    // A UTF-16 unit takes at most three bytes in UTF-8; a surrogate pair takes four for its two
    // units.
    std::string text(wide.size() * 3, '\0');
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                            static_cast<int>(text.size()), nullptr, nullptr);
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return text;
}

std::optional<std::string> GetEnv(const std::string& name) {
    const wchar_t* value = _wgetenv(Wide(name).c_str());
    return value != nullptr ? std::optional(Utf8(value)) : std::nullopt;
}

void SetEnv(const std::string& name, const std::optional<std::string>& value) {
    const std::wstring wideName = Wide(name);
    const std::wstring wideValue = value ? Wide(*value) : std::wstring();
    // An empty value removes the variable, which is how nullopt is carried out.
    _wputenv_s(wideName.c_str(), wideValue.c_str());
}
#else
std::optional<std::string> GetEnv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void SetEnv(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}
#endif

} // namespace

// m_previous is read through m_name, as name is already moved from; this needs m_name declared
// first.
ScopedEnv::ScopedEnv(std::string name, const std::string& value)
    : m_name(std::move(name)), m_previous(GetEnv(m_name)) {
    SetEnv(m_name, value);
}

ScopedEnv::~ScopedEnv() {
    SetEnv(m_name, m_previous);
}

// Only the identifier file is written here; the store's path is merely named.
IsolatedStore::IsolatedStore(const TempDir& folder)
    : m_store("CRYPTBF_STORE", folder.File("store.sqlite3")),
      m_machineId("CRYPTBF_MACHINE_ID_FILE", folder.File("machine-id")) {
    WriteBytes(folder.Path() / "machine-id", "0123456789abcdef0123456789abcdef\n");
}

} // namespace cryptbf::test
