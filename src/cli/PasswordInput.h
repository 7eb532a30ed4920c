// The password the user gave through a password option, as UTF-8 text.
#pragma once

#include "cli/CommandLine.h"

#include <istream>
#include <optional>
#include <string>

namespace cryptbf::cli {

// nullopt when no option was given (the window's rule for an empty password box then applies).
// Throws UsageError when the source cannot be read or yields no password: an option that
// silently fell back to another password would seal files under a key the user did not choose.
std::optional<std::string> ReadPassword(const PasswordOption& option, std::istream& standardInput);

} // namespace cryptbf::cli
