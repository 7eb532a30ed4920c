#include "cli/commands/command_rows.h"
#include "cli/translation.h"

namespace cryptbf::cli {

const CommandRow PasswordCommand{.name = "password",
                                 .summary = [] { return Tr("Manage the stored server password"); }};

} // namespace cryptbf::cli
