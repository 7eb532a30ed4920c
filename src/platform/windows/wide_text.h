// Conversions between this program's UTF-8 text and the UTF-16 that the wide (W) functions of
// Windows take (platform/wide_text.h), plus the system ANSI code page where raw bytes must be read
// as Windows reads them.
#pragma once

#include "platform/wide_text.h"

#include <string>
#include <string_view>

namespace cryptbf::platform::windows {

using platform::Narrow;
using platform::Widen;

// Bytes in the system ANSI code page to UTF-16; every byte maps to some character.
std::wstring WidenFromAnsi(std::string_view bytes);

} // namespace cryptbf::platform::windows
