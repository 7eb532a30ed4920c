// Carrying out a command of the command line through the window's logic and the key probe.
#pragma once

#include "cli/command_line.h"

#include <optional>
#include <ostream>
#include <string>

namespace cryptbf::cli {

enum class CommandResult { Done, Failed, Interrupted };

// What main reports: the result, and for a failure that has no line of its own, the message
// (and hint) for "cryptbf: error:" on standard error. A hint without an error is reported after
// a command that went as the window would have it, but not as the user may have expected.
struct CommandReport {
    CommandResult result = CommandResult::Done;
    std::string error;
    std::string hint;
};

// Where a command writes: the window's lines (and the lines of the newer commands) to out; bytes
// that must arrive as they are (view's plain text, check's JSON) to bytes; progress and summaries
// to err.
struct OutputStreams {
    std::ostream& out;
    std::ostream& bytes;
    std::ostream& err;
};

// What a command's handler is given besides the invocation. password: the UTF-8 text of the
// password option, nullopt without one; oldPassword the same of rekey's old password option.
struct CommandContext {
    const std::optional<std::string>& password;
    const std::optional<std::string>& oldPassword;
    const OutputStreams& streams;
};

// Runs the command the invocation names (its row's handler). Errors of the logic (a password the
// code page cannot hold) pass through; a store that refuses a write fails the command with the
// store's message and, where the store tells it, why.
CommandReport RunCommand(const Invocation& invocation, const std::optional<std::string>& password,
                         const std::optional<std::string>& oldPassword,
                         const OutputStreams& streams);

} // namespace cryptbf::cli
