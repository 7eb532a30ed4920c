#include "app/main_form.h"
#include "cli/commands/command_rows.h"
#include "cli/console_view.h"
#include "cli/store_reasons.h"
#include "cli/translation.h"
#include "cli/window_run.h"
#include "keys/registry_key_store.h"

namespace cryptbf::cli {

namespace {

CommandReport RunPasswordDeleteCommand(const Invocation& /*invocation*/,
                                       const CommandContext& context) {
    return ThroughWindow(
        {}, context, [](TTermReg& store, TfmMain& window, ConsoleView&) -> CommandReport {
            // Deleting from a store that cannot be read does nothing, and would be taken as done.
            if (const auto& failure = store.OpenFailure()) {
                return {
                    CommandResult::Failed, StoreFailureText(*failure, Tr("cannot be read")), {}};
            }
            // The window's Save with the empty box; a password that was not there is no failure.
            window.btnSavePassClick();
            return {};
        });
}

} // namespace

const CommandRow PasswordDeleteCommand{
    .name = "password delete",
    .summary = [] { return Tr("Delete the stored server password"); },
    .run = RunPasswordDeleteCommand};

} // namespace cryptbf::cli
