#include "cli/command_options.h"
#include "cli/commands/command_rows.h"
#include "cli/open_failures.h"
#include "cli/store_reasons.h"
#include "cli/translation.h"
#include "cli/usage_error.h"
#include "cli/with_keys.h"
#include "keys/key_store.h"

#include <cstddef>

namespace cryptbf::cli {

namespace {

CommandReport RunPasswordVerify(const std::string& password, std::ostream& out) {
    const StoredPassword read = OpenTermRegForReading()->ReadServerPass();
    if (read.state == StoredState::StoreFailed || read.state == StoredState::NotOpenable) {
        return Failure(StoreReasonText(read.reason));
    }
    const std::string& stored = read.password;
    if (stored.empty()) {
        out << Tr("No server password is stored") << std::endl;
        return {CommandResult::Failed, {}, {}};
    }
    // Every byte is looked at whatever the first difference, so the time says nothing of where.
    unsigned char difference = stored.size() == password.size() ? 0 : 1;
    for (std::size_t i = 0; i < stored.size() && i < password.size(); ++i) {
        difference |= static_cast<unsigned char>(stored[i] ^ password[i]);
    }
    if (difference != 0) {
        out << Tr("The password is not the stored server password") << std::endl;
        return {CommandResult::Failed, {}, {}};
    }
    out << Tr("The password is the stored server password") << std::endl;
    return {};
}

Completion PasswordVerifyGrammar(CLI::App& command, Invocation& bound) {
    const PasswordOptions password(command, bound.password,
                                   NewPasswordWords(PasswordNeed::Required));
    return [password](Invocation& invocation) {
        invocation.password.source = password.Chosen();
        if (invocation.password.source == PasswordSource::None) {
            throw UsageError(Tr("'password verify' needs the password to compare"),
                             Format(Tr("give {0}"), {password.Every()}));
        }
    };
}

CommandReport RunPasswordVerifyCommand(const Invocation& /*invocation*/,
                                       const CommandContext& context) {
    return WithKeys(context, [&](const std::optional<std::string>& bytes) -> CommandReport {
        if (!bytes) {
            return {CommandResult::Failed, Tr("password verify needs the password"), {}};
        }
        return RunPasswordVerify(*bytes, context.streams.out);
    });
}

} // namespace

const CommandRow PasswordVerifyCommand{
    .name = "password verify",
    .summary =
        [] {
            return Tr("Exit 0 when the given password is the stored server password "
                      "(prints neither)");
        },
    .grammar = PasswordVerifyGrammar,
    .run = RunPasswordVerifyCommand};

} // namespace cryptbf::cli
