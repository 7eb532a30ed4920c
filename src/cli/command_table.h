// The commands of the command line, one row each: the one place a command is added. The parser,
// its help and the dispatch are made from the rows.
#pragma once

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/password_input.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace CLI {
class App;
} // namespace CLI

namespace cryptbf::cli {

// Run after the parse: checks what the command's options gave together and fills in the rest of
// the invocation. Throws UsageError.
using Completion = std::function<void(Invocation&)>;

struct CommandRow {
    // As typed: "encrypt"; a command of a group after the group's name: "password set".
    std::string_view name;
    // Its line under "Subcommands:", in the user's language.
    std::string (*summary)();
    // Adds the command's arguments, options and footer, bound to the invocation, and returns
    // what completes it. Null for a command that takes nothing.
    Completion (*grammar)(CLI::App& command, Invocation& bound) = nullptr;
    // Null for a group, which only holds the commands named after it.
    CommandReport (*run)(const Invocation& invocation, const CommandContext& context) = nullptr;
    // A password that seals files, or becomes the one in use, is typed twice at the prompt.
    PasswordPurpose purpose = PasswordPurpose::Opening;
    // --quiet leaves standard output alone: what it prints is the answer asked for (get's value),
    // not a report line.
    bool quietKeepsOutput = false;
};

// In the order --help lists them; a group comes before its commands.
std::span<const CommandRow* const> CommandTable();

} // namespace cryptbf::cli
