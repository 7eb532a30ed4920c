// Carrying out a command of the command line through the window's logic and the key probe.
#pragma once

#include "cli/CommandLine.h"

#include <optional>
#include <ostream>
#include <string>

namespace cryptbf::cli {

enum class CommandResult { Done, Failed, Interrupted };

// What main reports: the result, and for a failure that has no line of its own, the message
// (and hint) for "cryptbf: error:" on standard error.
struct CommandReport {
    CommandResult result = CommandResult::Done;
    std::string error;
    std::string hint;
};

// password: the UTF-8 text of the password option, nullopt without one. The window's lines (and
// the lines of the newer commands) go to out; progress and summaries to err. Errors of the logic
// (a password the code page cannot hold, a store that refuses a write) pass through.
CommandReport RunCommand(const Invocation& invocation, const std::optional<std::string>& password,
                         std::ostream& out, std::ostream& err);

} // namespace cryptbf::cli
