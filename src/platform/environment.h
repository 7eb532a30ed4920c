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

// Takes the variable out of the process's environment, so that no child started from then on (an
// editor, and whatever it starts) inherits it: for a variable that held a password. POSIX: its
// bytes in the process's memory are overwritten first, so the process's initial environment as
// the system shows it (/proc/PID/environ) no longer holds the value either.
void RemoveFromEnvironment(std::string_view name) noexcept;

} // namespace cryptbf::platform
