#include "platform/case_compare.h"

#include "platform/windows/wide_text.h"

#include <climits>
#include <windows.h>

namespace cryptbf::platform {

// The signature and the marker are raw bytes, written by the Windows tool in the system ANSI code
// page; they are read back in that code page and compared the way the user's locale compares
// text, letter case ignored.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    if (a.empty()) {
        return true;
    }
    const std::wstring wideA = windows::WidenFromAnsi(a);
    const std::wstring wideB = windows::WidenFromAnsi(b);
    if (wideA.size() > INT_MAX || wideB.size() > INT_MAX) {
        return false;
    }
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, wideA.data(),
                          static_cast<int>(wideA.size()), wideB.data(),
                          static_cast<int>(wideB.size())) == CSTR_EQUAL;
}

std::string FileNameKey(std::string_view name) {
    std::wstring wide = windows::Widen(name);
    if (wide.empty() || wide.size() > INT_MAX) {
        return std::string(name);
    }
    // The invariant upper case: the same whatever the user's language, as the file system's.
    std::wstring upper(wide.size(), L'\0');
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                                     static_cast<int>(wide.size()), upper.data(),
                                     static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (length <= 0) {
        return std::string(name);
    }
    upper.resize(static_cast<std::size_t>(length));
    return windows::Narrow(upper);
}

} // namespace cryptbf::platform
