// The password the user gave through a password option, as UTF-8 text.
#pragma once

#include "cli/command_line.h"

#include <istream>
#include <optional>
#include <string>

namespace cryptbf::cli {

// nullopt when no option was given (the window's rule for an empty password box then applies).
// Throws UsageError when the source cannot be read or yields no password: an option that
// silently fell back to another password would seal files under a key the user did not choose.
// What the password is for decides how --ask asks for it: one that seals files, or replaces the
// password in use, is asked for a second time and must match (a typing mistake would lock files
// away under a key nobody knows); one that only opens files is asked for once.
enum class PasswordPurpose { Opening, Sealing, Replacing };

std::optional<std::string> ReadPassword(const PasswordOption& option, std::istream& standardInput,
                                        PasswordPurpose purpose = PasswordPurpose::Opening);

// A password that seals files where no option gave one and nothing may be used unasked: asked
// for on the terminal, twice, as --ask asks for it; nullopt when the process has no terminal.
// Throws UsageError as --ask does (an empty line, two different answers).
std::optional<std::string> AskIfThereIsATerminal(PasswordPurpose purpose);

// rekey's old password: as ReadPassword, asked for once as the old one.
std::optional<std::string> ReadOldPassword(const PasswordOption& option,
                                           std::istream& standardInput);

} // namespace cryptbf::cli
