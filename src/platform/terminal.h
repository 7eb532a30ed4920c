// Reading a secret from the user's terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cryptbf::platform {

// Writes prompt (UTF-8, shown in the locale's codeset) to the controlling terminal and reads one
// line from it with echo turned off (the line end is not part of the result). nullopt when the
// process has no terminal, so that a caller can say so instead of waiting on a pipe.
std::optional<std::string> ReadLineWithoutEcho(std::string_view prompt);

} // namespace cryptbf::platform
