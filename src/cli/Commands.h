// Carrying out a command of the command line through the window's logic.
#pragma once

#include "cli/CommandLine.h"

#include <optional>
#include <ostream>
#include <string>

namespace cryptbf::cli {

enum class CommandResult { Done, Failed };

// password: the UTF-8 text of the password option, nullopt without one. The window's lines go
// to out. Errors of the logic (a password the code page cannot hold, a store that refuses a
// write) pass through.
CommandResult RunCommand(const Invocation& invocation, const std::optional<std::string>& password,
                         std::ostream& out);

} // namespace cryptbf::cli
