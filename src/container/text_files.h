// Whole-file reads and writes, byte for byte: no line-end, code-page or byte-order-mark handling.
//
// Paths are UTF-8 text handed to the operating system (converted to UTF-16 on Windows).
// A write never destroys what the target held: the bytes go into a new file in the same folder,
// which replaces the target only once it is complete and flushed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cryptbf {

// True when the whole file was read into text. On failure text keeps what it held.
bool ReadTextFile(std::string_view path, std::string& text);

// 0 when the whole file was read into text, else the system error code of the failed step
// (text keeps what it held). The code has a message text: see platform/system_error.h.
std::int32_t LoadTextFile(std::string_view path, std::string& text);

// True when the file at path now holds exactly text; on false the target is as it was.
bool WriteTextFile(std::string_view path, std::string_view text);

// The same, with 0 for success, else the system error code of the failed step.
std::int32_t SaveTextFile(std::string_view path, std::string_view text);

} // namespace cryptbf
