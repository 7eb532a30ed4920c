#include "cli/commands/command_rows.h"
#include "cli/store_reasons.h"
#include "cli/translation.h"
#include "keys/key_store.h"

namespace cryptbf::cli {

namespace {

// Reads only: a profile without a store keeps having none.
CommandReport RunPasswordStatus(std::ostream& out) {
    const StoredPassword stored = OpenTermRegForReading()->ReadServerPass();
    switch (stored.state) {
    case StoredState::StoreFailed:
        // Reading nothing from a store that cannot be read is no answer: "no password stored"
        // would be taken as the truth.
        return {CommandResult::Failed, StoreReasonText(stored.reason), {}};
    case StoredState::NotOpenable:
        out << Tr("A server password is stored but does not open on this machine") << std::endl;
        return {CommandResult::Failed, StoreReasonText(stored.reason), {}};
    case StoredState::Opened:
        if (!stored.password.empty()) {
            out << Tr("A server password is stored") << std::endl;
            return {};
        }
        break;
    case StoredState::None:
        break;
    }
    out << Tr("No server password is stored") << std::endl;
    // The answer is the status too, so that a script need not read the line.
    return {CommandResult::Failed, {}, {}};
}

CommandReport RunPasswordStatusCommand(const Invocation& /*invocation*/,
                                       const CommandContext& context) {
    return RunPasswordStatus(context.streams.out);
}

} // namespace

const CommandRow PasswordStatusCommand{
    .name = "password status",
    .summary =
        [] {
            return Tr("Say whether a server password is stored (never prints it): exit "
                      "status 0 when one is, 1 when none is");
        },
    .run = RunPasswordStatusCommand};

} // namespace cryptbf::cli
