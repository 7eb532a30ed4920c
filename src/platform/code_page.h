// Conversion between UTF-8 text and the bytes of a legacy code page (Windows numbering: 1251 is
// Cyrillic, 65001 is UTF-8). Passwords need it: the cipher is keyed by their legacy bytes, which
// earlier installations stored and sealed, while every text inside the program is UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cryptbf::platform {

// The code page of the system's legacy byte texts: the ANSI code page on Windows, 1251 elsewhere
// (the code page of every Russian text the system has ever written).
std::uint32_t SystemCodePage();

// The bytes of utf8 in codePage; nullopt when utf8 is not valid UTF-8 or holds a character that
// the code page has no byte for. Nothing is ever replaced by a substitute.
// Throws std::runtime_error for a code page this system cannot convert at all.
std::optional<std::string> Utf8ToCodePage(std::string_view utf8, std::uint32_t codePage);

// The UTF-8 text of bytes in codePage; nullopt when bytes hold a byte the code page leaves
// undefined (0x98 in 1251). Throws std::runtime_error for an unknown code page.
std::optional<std::string> CodePageToUtf8(std::string_view bytes, std::uint32_t codePage);

} // namespace cryptbf::platform
