// The rows of the command table, each defined in the command's own file in this folder.
#pragma once

#include "cli/command_table.h"

namespace cryptbf::cli {

extern const CommandRow EncryptCommand;
extern const CommandRow DecryptCommand;
extern const CommandRow ViewCommand;
extern const CommandRow EditCommand;
extern const CommandRow CheckCommand;
extern const CommandRow RekeyCommand;
extern const CommandRow MergeCommand;
extern const CommandRow GetCommand;
extern const CommandRow SetCommand;
extern const CommandRow PasswordCommand;
extern const CommandRow PasswordSetCommand;
extern const CommandRow PasswordDeleteCommand;
extern const CommandRow PasswordStatusCommand;
extern const CommandRow PasswordVerifyCommand;

} // namespace cryptbf::cli
