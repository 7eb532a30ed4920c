// The process's environment variables, as UTF-8 text where the platform keeps them as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cryptbf::platform {

// The value of the variable name; nullopt when it is not set. Windows: read as wide text and given
// as UTF-8, whatever the ANSI code page. POSIX: the bytes as they stand (a path stays the path).
// The value may be a secret (--password-env): the caller wipes it, and no copy is left behind.
std::optional<std::string> EnvironmentText(std::string_view name);

} // namespace cryptbf::platform
