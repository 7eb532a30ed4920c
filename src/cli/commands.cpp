#include "cli/commands.h"

#include "cli/command_table.h"

namespace cryptbf::cli {

CommandReport RunCommand(const Invocation& invocation, const std::optional<std::string>& password,
                         const std::optional<std::string>& oldPassword,
                         const OutputStreams& streams) {
    return invocation.command->run(invocation, {password, oldPassword, streams});
}

} // namespace cryptbf::cli
