#include "cli/commands.h"

#include "app/batch_run.h"
#include "app/form_layout.h"
#include "app/main_form.h"
#include "app/password_text.h"
#include "cli/batch_lines.h"
#include "cli/command_table.h"
#include "cli/console_view.h"
#include "cli/exception_text.h"
#include "cli/key_commands.h"
#include "cli/note_text.h"
#include "cli/password_input.h"
#include "cli/progress.h"
#include "cli/store_reasons.h"
#include "cli/translation.h"
#include "cli/value_commands.h"
#include "keys/key_choice.h"
#include "keys/read_once_store.h"
#include "keys/registry_key_store.h"
#include "keys/settings.h"
#include "platform/secure_wipe.h"
#include "platform/standard_streams.h"

#include <filesystem>
#include <system_error>

namespace cryptbf::cli {

namespace {

CommandReport FromOutcome(CommandOutcome outcome) {
    return {outcome == CommandOutcome::FileWritten ? CommandResult::Done : CommandResult::Failed,
            {},
            {}};
}

std::string_view OrDefault(const std::optional<std::string>& path, std::string_view fallback) {
    return path ? std::string_view(*path) : fallback;
}

// The cipher bytes of the password option; nullopt without one.
std::optional<std::string> CipherBytes(const std::optional<std::string>& password) {
    if (!password) {
        return std::nullopt;
    }
    return PasswordBytes(*password);
}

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
std::optional<CommandReport> ChooseSealingBox(const Invocation& invocation,
                                              const CommandContext& context, ITermReg& store,
                                              ConsoleView& view, bool& underFallback) {
    underFallback = invocation.fallbackPassword;
    if (invocation.fallbackPassword) {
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

// The folder the one output goes into, when the command line named one to make ("out/"). One
// that cannot be made shows as the window's failed write.
void MakeOutputFolder(const Invocation& invocation) {
    if (invocation.manyFiles || !invocation.outputFolder) {
        return;
    }
    const std::string& folder = *invocation.outputFolder;
    std::error_code ignored;
    std::filesystem::create_directories(
        std::filesystem::path(std::u8string(folder.begin(), folder.end())), ignored);
}

// Scripts trust the exit status: a file that is not protected, or one cut short, is not
// "decrypted".
DecodeRules DecodeRulesOf(const Invocation& invocation) {
    return {PlainSource::Refused,
            invocation.salvage ? CutShortFile::Salvaged : CutShortFile::Refused};
}

CommandReport RunMany(BatchDirection direction, const Invocation& invocation, TTermReg& store,
                      ConsoleView& view, bool underFallback, std::ostream& err) {
    // The stored keys are asked for file after file: read once. The store outlives the run (the
    // pointer does not own it).
    const auto runStore = std::make_shared<ReadOnceStore>(
        std::shared_ptr<ITermReg>(std::shared_ptr<ITermReg>(), &store));
    const DecodeRules rules = DecodeRulesOf(invocation);
    TfmMain window(view, runStore, rules);
    BatchPlan plan(direction, invocation.paths,
                   invocation.depth == Depth::Recursive ? Recursion::Recursive
                                                        : Recursion::TopLevel,
                   invocation.outputFolder);
    // One password for the whole run, chosen as the window chooses it.
    std::string password = window.ChoosePassword(
        direction == BatchDirection::Encrypt ? PasswordUse::Seal : PasswordUse::Open);
    const platform::WipeOnExit wipePassword(password);
    BatchTally tally;
    {
        TerminalProgress progress(err);
        tally = RunBatch(view, runStore, rules, direction, plan, password, progress, BatchWording(),
                         invocation.jobs);
    }
    err << TallyLine(tally) << std::endl;
    if (underFallback && direction == BatchDirection::Encrypt && tally.written > 0) {
        err << FallbackSealWarning(tally.written == 1
                                       ? Tr("1 file")
                                       : Format(Tr("{0} files"), {std::to_string(tally.written)}))
            << std::endl;
    }
    return {tally.failed == 0 ? CommandResult::Done : CommandResult::Failed, {}, {}};
}

// The commands that open protected files with any known key: work is given the cipher bytes of
// the password option.
template <typename Work>
CommandReport WithKeys(const CommandContext& context, Work work) {
    try {
        std::optional<std::string> bytes = CipherBytes(context.password);
        const platform::WipeOnExit wipeBytes(bytes);
        return work(bytes);
    } catch (const StoreUnusable& error) {
        return {CommandResult::Failed, StoreReasonText(error.Reason()), {}};
    }
}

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

} // namespace

CommandReport RunCommand(const Invocation& invocation, const std::optional<std::string>& password,
                         const std::optional<std::string>& oldPassword,
                         const OutputStreams& streams) {
    return invocation.command->run(invocation, {password, oldPassword, streams});
}

CommandReport RunEncryptCommand(const Invocation& invocation, const CommandContext& context) {
    return ThroughWindow(
        invocation, context, [&](TTermReg& store, TfmMain& window, ConsoleView& view) {
            std::ostream& err = context.streams.err;
            bool underFallback = false;
            if (auto refused = ChooseSealingBox(invocation, context, store, view, underFallback)) {
                return std::move(*refused);
            }
            if (invocation.manyFiles) {
                return RunMany(BatchDirection::Encrypt, invocation, store, view, underFallback,
                               err);
            }
            const std::string_view sealed =
                OrDefault(invocation.secondPath, form::DefaultProtectedPath);
            view.SetBox(Box::edtSrcFile, OrDefault(invocation.firstPath, form::DefaultSourcePath));
            view.SetBox(Box::edtTrgFile, sealed);
            MakeOutputFolder(invocation);
            const CommandOutcome outcome = window.btnEncodeClick();
            if (underFallback && outcome == CommandOutcome::FileWritten) {
                err << FallbackSealWarning(std::string(sealed)) << std::endl;
            }
            return FromOutcome(outcome);
        });
}

CommandReport RunDecryptCommand(const Invocation& invocation, const CommandContext& context) {
    return ThroughWindow(
        invocation, context, [&](TTermReg& store, TfmMain& window, ConsoleView& view) {
            if (invocation.manyFiles) {
                return RunMany(BatchDirection::Decrypt, invocation, store, view, false,
                               context.streams.err);
            }
            view.SetBox(Box::edtTrgFile,
                        OrDefault(invocation.firstPath, form::DefaultProtectedPath));
            view.SetBox(Box::edtSrcFile, OrDefault(invocation.secondPath, form::DefaultSourcePath));
            MakeOutputFolder(invocation);
            return FromOutcome(window.btnDecodeClick());
        });
}

CommandReport RunViewCommand(const Invocation& invocation, const CommandContext& context) {
    return WithKeys(context, [&](const std::optional<std::string>& bytes) {
        return RunView(invocation, bytes, context.streams.bytes);
    });
}

CommandReport RunEditCommand(const Invocation& invocation, const CommandContext& context) {
    return WithKeys(context, [&](const std::optional<std::string>& bytes) {
        return RunEdit(*invocation.firstPath, bytes, context.streams.out, context.streams.err);
    });
}

CommandReport RunCheckCommand(const Invocation& invocation, const CommandContext& context) {
    return WithKeys(context, [&](const std::optional<std::string>& bytes) {
        if (invocation.requireProtected) {
            // The files of the folders named, as check takes them; what is no file says why.
            Invocation files = invocation;
            files.paths.clear();
            bool listed = true;
            BatchPlan plan = ProtectedFilesOf(invocation);
            while (const auto item = plan.Next()) {
                if (const auto line = ListingLine(*item)) {
                    context.streams.err << *line << '\n';
                    listed = false;
                } else {
                    files.paths.push_back(item->source);
                }
            }
            const CommandReport report = RunRequireProtected(files, context.streams.err);
            return listed ? report : CommandReport{CommandResult::Failed, {}, {}};
        }
        return RunCheck(invocation, bytes, context.streams);
    });
}

CommandReport RunRekeyCommand(const Invocation& invocation, const CommandContext& context) {
    return WithKeys(context, [&](const std::optional<std::string>& given) -> CommandReport {
        // Without an option the new password is the one typed on the terminal, or the built-in
        // one when asked for by name. (Never "given ? *given : std::string{}": that makes an
        // unwiped copy.)
        std::optional<std::string> asked;
        const platform::WipeOnExit wipeAsked(asked);
        if (invocation.fallbackPassword) {
            asked.emplace(FallbackPassword());
        } else if (!given) {
            std::optional<std::string> typed = AskIfThereIsATerminal(PasswordPurpose::Replacing);
            const platform::WipeOnExit wipeTyped(typed);
            if (!typed) {
                return {CommandResult::Failed, Tr("rekey needs the new password"),
                        Tr("give it with --password-file FILE, --password-stdin, --password-env "
                           "NAME or --ask, or re-seal under the built-in fallback password, "
                           "which every installation knows, with --fallback-password")};
            }
            asked = PasswordBytes(*typed);
        }
        std::optional<std::string> oldBytes = CipherBytes(context.oldPassword);
        const platform::WipeOnExit wipeOldBytes(oldBytes);
        const std::string& newPassword = given ? *given : *asked;
        return RunRekey(invocation, newPassword, oldBytes, context.streams.out,
                        context.streams.err);
    });
}

CommandReport RunGetCommand(const Invocation& invocation, const CommandContext& context) {
    return WithKeys(context, [&](const std::optional<std::string>& bytes) {
        return RunGet(invocation, bytes, context.streams.out);
    });
}

CommandReport RunMergeCommand(const Invocation& invocation, const CommandContext& context) {
    return WithKeys(context, [&](const std::optional<std::string>& bytes) {
        return RunMerge(invocation, bytes, context.streams.out);
    });
}

CommandReport RunSetCommand(const Invocation& invocation, const CommandContext& context) {
    return WithKeys(context, [&](const std::optional<std::string>& bytes) {
        return RunSet(invocation, bytes, invocation.valueText, context.streams.out);
    });
}

CommandReport RunPasswordSetCommand(const Invocation& invocation, const CommandContext& context) {
    return ThroughWindow(invocation, context, [](TTermReg&, TfmMain& window, ConsoleView&) {
        // The window's Save: the box's text is stored.
        window.btnSavePassClick();
        return CommandReport{};
    });
}

CommandReport RunPasswordDeleteCommand(const Invocation& invocation,
                                       const CommandContext& context) {
    return ThroughWindow(
        invocation, context, [](TTermReg& store, TfmMain& window, ConsoleView&) -> CommandReport {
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

CommandReport RunPasswordStatusCommand(const Invocation& /*invocation*/,
                                       const CommandContext& context) {
    return RunPasswordStatus(context.streams.out);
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

} // namespace cryptbf::cli
