#include "cli/command_table.h"

#include "cli/commands/command_rows.h"

#include <array>

namespace cryptbf::cli {

namespace {

// A group (no handler) only holds the commands named after it.
const std::array Commands{
    &EncryptCommand,
    &DecryptCommand,
    &ViewCommand,
    &EditCommand,
    &CheckCommand,
    &RekeyCommand,
    &MergeCommand,
    &GetCommand,
    &SetCommand,
    &PasswordCommand,
    &PasswordSetCommand,
    &PasswordDeleteCommand,
    &PasswordStatusCommand,
    &PasswordVerifyCommand,
};

} // namespace

std::span<const CommandRow* const> CommandTable() {
    return Commands;
}

} // namespace cryptbf::cli
