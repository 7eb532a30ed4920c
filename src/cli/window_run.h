// The commands carried out through the window's logic and its key store (encrypt, decrypt and the
// stored password's commands), and what they share.
#pragma once

#include "app/main_form.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/console_view.h"
#include "cli/exception_text.h"
#include "cli/store_reasons.h"
#include "cli/translation.h"
#include "keys/key_choice.h"
#include "keys/registry_key_store.h"
#include "platform/standard_streams.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace cryptbf::cli {

CommandReport FromOutcome(CommandOutcome outcome);

std::string_view OrDefault(const std::optional<std::string>& path, std::string_view fallback);

// The folder the one output goes into, when the command line named one to make ("out/"). One
// that cannot be made shows as the window's failed write.
void MakeOutputFolder(const Invocation& invocation);

// Scripts trust the exit status: a file that is not protected, or one cut short, is not
// "decrypted".
DecodeRules DecodeRulesOf(const Invocation& invocation);

// The commands of the window and of its key store: work is given the store, the window and its
// view, with the password option in the password box.
template <typename Work>
CommandReport ThroughWindow(const Invocation& invocation, const CommandContext& context,
                            Work work) {
    std::ostream& err = context.streams.err;
    // With the written file on standard output (a "-"), the window's lines go to standard error,
    // so that the output holds the file's bytes alone.
    const bool fileOnOutput =
        invocation.secondPath && *invocation.secondPath == platform::StandardOutputPath();
    ConsoleView view(fileOnOutput ? err : context.streams.out, err);
    // As after the window's start: an empty password box means the stored or fallback password.
    view.SetBox(Box::edtServerPass,
                context.password ? std::string_view(*context.password) : std::string_view{});
    // Opened only when a command needs it, and made only when one writes it: a command whose
    // given password does the work leaves the user's store (and home folder) alone.
    const auto store = std::make_shared<TTermReg>(StoreAccess::CreateOnWrite);
    TfmMain window(view, store, DecodeRulesOf(invocation));
    try {
        return work(*store, window, view);
    } catch (const StoreUnusable& error) {
        return {CommandResult::Failed, StoreReasonText(error.Reason()), {}};
    } catch (const RegistryError& error) {
        // The store's own message stays; where it knows why it could not be opened, that is
        // the hint.
        const auto& failure = store->OpenFailure();
        return {CommandResult::Failed, ExceptionText(error),
                failure ? StoreFailureText(*failure, Tr("cannot be opened")) : std::string{}};
    }
}

} // namespace cryptbf::cli
