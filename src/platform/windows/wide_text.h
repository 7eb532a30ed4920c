// Conversions between this program's UTF-8 text and the UTF-16 that the wide (W) functions of
// Windows take, plus the system ANSI code page where raw bytes must be read as Windows reads them.
#pragma once

#include <string>
#include <string_view>

namespace cryptbf::platform::windows {

// UTF-8 to UTF-16. Invalid sequences become U+FFFD, so a bad path names no existing file rather
// than a different one.
std::wstring Widen(std::string_view utf8);

// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view utf16);

// Bytes in the system ANSI code page to UTF-16; every byte maps to some character.
std::wstring WidenFromAnsi(std::string_view bytes);

} // namespace cryptbf::platform::windows
