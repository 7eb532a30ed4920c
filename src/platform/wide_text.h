// The UTF-16 text that the wide (W) functions of Windows take, to and from this program's UTF-8,
// for code outside platform/ that calls those functions itself (the window on Windows). Windows
// only: nothing else has such functions.
#pragma once

#include <string>
#include <string_view>

namespace cryptbf::platform {

// UTF-8 to UTF-16. Invalid sequences become U+FFFD, so a bad path names no existing file rather
// than a different one.
std::wstring Widen(std::string_view utf8);

// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view utf16);

} // namespace cryptbf::platform
