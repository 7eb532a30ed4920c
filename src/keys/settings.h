// Built-in settings; an installation sets other values at build time (see CMake cache variables
// CRYPTBF_FALLBACK_PASSWORD, CRYPTBF_SERVER_FALLBACK_KEY, CRYPTBF_TERMINAL_FALLBACK_KEY).
#pragma once

#include <string_view>

namespace cryptbf {

// The password used when no other is at hand.
std::string_view FallbackPassword();
// Keys of the stored values on a machine whose identifier cannot be read.
std::string_view ServerFallbackKey();
std::string_view TerminalFallbackKey();

} // namespace cryptbf
