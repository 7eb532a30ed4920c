// JSON string literals for the command line's machine-readable output.
#pragma once

#include <string>
#include <string_view>

namespace cryptbf::cli {

// text (UTF-8) as a quoted JSON string: quote, backslash and control characters escaped; bytes
// that are not UTF-8 (a path on Linux may hold any) become U+FFFD so the output stays valid.
std::string JsonString(std::string_view text);

} // namespace cryptbf::cli
