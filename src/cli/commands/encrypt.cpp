#include "app/form_layout.h"
#include "app/main_form.h"
#include "app/password_text.h"
#include "cli/command_options.h"
#include "cli/commands/command_rows.h"
#include "cli/console_view.h"
#include "cli/files_grammar.h"
#include "cli/files_run.h"
#include "cli/note_text.h"
#include "cli/password_input.h"
#include "cli/translation.h"
#include "cli/window_run.h"
#include "keys/key_choice.h"
#include "keys/registry_key_store.h"
#include "keys/settings.h"
#include "platform/secure_wipe.h"

#include <stdexcept>

namespace cryptbf::cli {

namespace {

// Without a password option and with no stored server password, the window seals under the
// built-in fallback password: nobody chose it, and every installation knows it. Throws
// StoreUnusable as the window's choice would.
bool SealsUnderFallback(const std::optional<std::string>& password, ITermReg& store) {
    if (password) {
        return false;
    }
    std::string key = EmptyBoxSealingKey(store);
    const platform::WipeOnExit wipeKey(key);
    return key == FallbackPassword();
}

// The refusal to seal under the built-in fallback password that nobody asked for.
CommandReport NoPasswordToSealWith() {
    return {CommandResult::Failed, Tr("no password given and none stored; nothing was sealed"),
            Tr("give the password with --password-file FILE, --password-stdin, --password-env NAME "
               "or --ask, store one with 'cryptbf password set', or seal under the built-in "
               "fallback password, which every installation knows, with --fallback-password")};
}

// The password box's text for a seal under the built-in fallback password.
std::string FallbackPasswordText() {
    auto text = PasswordText(FallbackPassword());
    if (!text) {
        throw std::runtime_error("the built-in fallback password is not text in the password "
                                 "code page");
    }
    return std::move(*text);
}

// What seals when no option gave a password: the window's choice, unless that is the built-in
// fallback password, which only --fallback-password takes; else the password typed on the
// terminal (asked for twice). Sets the password box; nullopt when the seal may go ahead, else the
// report to end with. underFallback tells whether it goes ahead under the fallback password.
std::optional<CommandReport> ChooseSealingBox(const FilesOptions& files,
                                              const CommandContext& context, ITermReg& store,
                                              ConsoleView& view, bool& underFallback) {
    underFallback = files.fallbackPassword;
    if (files.fallbackPassword) {
        std::string text = FallbackPasswordText();
        const platform::WipeOnExit wipeText(text);
        view.SetBox(Box::edtServerPass, text);
        return std::nullopt;
    }
    if (!SealsUnderFallback(context.password, store)) {
        return std::nullopt;
    }
    std::optional<std::string> typed = AskIfThereIsATerminal(PasswordPurpose::Sealing);
    const platform::WipeOnExit wipeTyped(typed);
    if (!typed) {
        return NoPasswordToSealWith();
    }
    view.SetBox(Box::edtServerPass, *typed);
    return std::nullopt;
}

Completion EncryptGrammar(CLI::App& command, Invocation& bound) {
    return FilesGrammar(BatchDirection::Encrypt, command, bound);
}

CommandReport RunEncryptCommand(const Invocation& invocation, const CommandContext& context) {
    const auto& files = invocation.OptionsOf<FilesOptions>();
    return ThroughWindow(
        WindowSetupOf(files), context, [&](TTermReg& store, TfmMain& window, ConsoleView& view) {
            std::ostream& err = context.streams.err;
            bool underFallback = false;
            if (auto refused = ChooseSealingBox(files, context, store, view, underFallback)) {
                return std::move(*refused);
            }
            if (files.manyFiles) {
                return RunMany(BatchDirection::Encrypt, files, store, view, underFallback, err);
            }
            const std::string_view sealed = OrDefault(files.secondPath, form::DefaultProtectedPath);
            view.SetBox(Box::edtSrcFile, OrDefault(files.firstPath, form::DefaultSourcePath));
            view.SetBox(Box::edtTrgFile, sealed);
            MakeOutputFolder(files);
            const CommandOutcome outcome = window.btnEncodeClick();
            if (underFallback && outcome == CommandOutcome::FileWritten) {
                err << FallbackSealWarning(std::string(sealed)) << std::endl;
            }
            return FromOutcome(outcome);
        });
}

} // namespace

const CommandRow EncryptCommand{
    .name = "encrypt",
    .summary = [] { return Tr("Seal plain text files under the password"); },
    .grammar = EncryptGrammar,
    .run = RunEncryptCommand,
    .purpose = PasswordPurpose::Sealing};

} // namespace cryptbf::cli
