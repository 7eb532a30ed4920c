// The window's text is UTF-8 inside the program and UTF-16 at the wide (W) functions, so captions,
// boxes and messages show the same characters whatever the system code page.
#pragma once

#include <string>
#include <string_view>

namespace cryptbf::gui::win32 {

// Invalid UTF-8 becomes U+FFFD.
std::wstring ToUtf16(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::wstring_view utf16);

} // namespace cryptbf::gui::win32
