#include "app/main_form.h"
#include "cli/command_options.h"
#include "cli/commands/command_rows.h"
#include "cli/console_view.h"
#include "cli/translation.h"
#include "cli/usage_error.h"
#include "cli/window_run.h"
#include "keys/registry_key_store.h"

namespace cryptbf::cli {

namespace {

Completion PasswordSetGrammar(CLI::App& command, Invocation& bound) {
    const PasswordOptions password(command, bound.password,
                                   NewPasswordWords(PasswordNeed::Required));
    return [password](Invocation& invocation) {
        invocation.password.source = password.Chosen();
        // Without a password the window's Save would delete the stored one: not what "set" says.
        if (invocation.password.source == PasswordSource::None) {
            throw UsageError(
                Tr("'password set' needs the password to store"),
                Format(Tr("give {0}; 'cryptbf password delete' deletes it"), {password.Every()}));
        }
    };
}

CommandReport RunPasswordSetCommand(const Invocation& /*invocation*/,
                                    const CommandContext& context) {
    return ThroughWindow({}, context, [](TTermReg&, TfmMain& window, ConsoleView&) {
        // The window's Save: the box's text is stored.
        window.btnSavePassClick();
        return CommandReport{};
    });
}

} // namespace

const CommandRow PasswordSetCommand{.name = "password set",
                                    .summary = [] { return Tr("Store the server password"); },
                                    .grammar = PasswordSetGrammar,
                                    .run = RunPasswordSetCommand,
                                    .purpose = PasswordPurpose::Replacing};

} // namespace cryptbf::cli
