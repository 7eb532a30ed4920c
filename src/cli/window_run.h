// The commands carried out through the window's logic and its key store (encrypt, decrypt and the
// stored password's commands), and what they share.
#pragma once

#include "app/main_form.h"
#include "cli/commands.h"
#include "cli/console_view.h"
#include "cli/exception_text.h"
#include "cli/store_reasons.h"
#include "cli/translation.h"
#include "keys/key_choice.h"
#include "keys/registry_key_store.h"

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace cryptbf::cli {

enum class WindowLines { ToOutput, ToError };

// How the window is set up for a command: what it refuses to decrypt, and where its lines go.
struct WindowSetup {
    // Scripts trust the exit status: a file that is not protected, or one cut short, is not
    // "decrypted".
    DecodeRules rules{PlainSource::Refused, CutShortFile::Refused};
    WindowLines lines = WindowLines::ToOutput;
};

// The commands of the window and of its key store: work is given the store, the window and its
// view, with the password option in the password box.
template <typename Work>
CommandReport ThroughWindow(const WindowSetup& setup, const CommandContext& context, Work work) {
    std::ostream& err = context.streams.err;
    ConsoleView view(setup.lines == WindowLines::ToError ? err : context.streams.out, err);
    // As after the window's start: an empty password box means the stored or fallback password.
    view.SetBox(Box::edtServerPass,
                context.password ? std::string_view(*context.password) : std::string_view{});
    // Opened only when a command needs it, and made only when one writes it: a command whose
    // given password does the work leaves the user's store (and home folder) alone.
    const auto store = std::make_shared<TTermReg>(StoreAccess::CreateOnWrite);
    TfmMain window(view, store, setup.rules);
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
