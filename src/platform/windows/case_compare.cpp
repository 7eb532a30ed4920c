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

} // namespace cryptbf::platform
