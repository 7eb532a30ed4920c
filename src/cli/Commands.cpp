/*
 * Carries out a parsed command by one of two routes. View, edit, check and rekey go straight to
 * functions of their own, with the password already turned into cipher bytes. The others drive
 * TfmMain as a user would: password and paths are put as text into the boxes of a ConsoleView,
 * then a click method or a batch runs, and its outcome becomes the CommandReport.
 */
#include "cli/Commands.h"

#include "app/BatchRun.h"
#include "app/FormLayout.h"
#include "app/PasswordText.h"
#include "app/uMain.h"
#include "cli/ConsoleView.h"
#include "cli/KeyCommands.h"
#include "cli/Progress.h"
#include "keys/uTermReg.h"
#include "platform/secure_wipe.h"

namespace cryptbf::cli {

namespace {

// Any outcome other than FileWritten counts as a failure. The error text stays empty, so the
// report adds no message.
CommandReport FromOutcome(CommandOutcome outcome) {
    return {outcome == CommandOutcome::FileWritten ? CommandResult::Done : CommandResult::Failed,
            {},
            {}};
}

// Only an absent path gets the fallback; one given as '' stays empty. The result is a view, so
// path must outlive its use.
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

// Plans the items before choosing the password, so a plan that throws does so with no password
// held here.
CommandReport RunMany(const Invocation& invocation, TfmMain& window, std::ostream& err) {
    const BatchDirection direction = invocation.command == Command::EncryptMany
                                         ? BatchDirection::Encrypt
                                         : BatchDirection::Decrypt;
    const auto items =
        PlanBatch(direction, invocation.paths,
                  invocation.depth == Depth::Recursive ? Recursion::Recursive : Recursion::TopLevel,
                  invocation.outputFolder);
    // One password for the whole run, chosen as the window chooses it.
    std::string password = window.ChoosePassword();
    BatchTally tally;
    {
        // The inner scope ends the progress display before the tally line goes to the same stream.
        TerminalProgress progress(err);
        tally = RunBatch(window, direction, items, password, progress);
    }
    platform::SecureWipe(password);
    err << TallyLine(tally) << std::endl;
    // One failed item makes the whole run Failed; the tally line has already told the user.
    return {tally.failed == 0 ? CommandResult::Done : CommandResult::Failed, {}, {}};
}

} // namespace

CommandReport RunCommand(const Invocation& invocation, const std::optional<std::string>& password,
                         std::ostream& out, std::ostream& err) {
    // Commands not handled here leave the switch and go on to the window below. View and Edit need
    // firstPath to be set, as an empty optional must not be dereferenced.
    switch (invocation.command) {
    case Command::View:
        return RunView(*invocation.firstPath, CipherBytes(password), out);
    case Command::Edit:
        return RunEdit(*invocation.firstPath, CipherBytes(password), out);
    case Command::Check:
        return RunCheck(invocation, CipherBytes(password), out);
    case Command::Rekey:
        return RunRekey(invocation, PasswordBytes(password.value_or(std::string{})), out, err);
    default:
        break;
    }

    ConsoleView view(out);
    // As after the window's start: an empty password box means the stored or fallback password.
    view.SetBox(Box::edtServerPass, password.value_or(std::string{}));
    const auto store = OpenTermReg();
    TfmMain window(view, store);

    switch (invocation.command) {
    case Command::Encrypt:
        view.SetBox(Box::edtSrcFile, OrDefault(invocation.firstPath, form::kDefaultSourcePath));
        view.SetBox(Box::edtTrgFile, OrDefault(invocation.secondPath, form::kDefaultProtectedPath));
        return FromOutcome(window.btnEncodeClick());
    case Command::Decrypt:
        // The boxes keep their meaning in both directions: edtTrgFile names the protected file.
        // Decrypt reads that one, so its first path goes there and its second into edtSrcFile.
        view.SetBox(Box::edtTrgFile, OrDefault(invocation.firstPath, form::kDefaultProtectedPath));
        view.SetBox(Box::edtSrcFile, OrDefault(invocation.secondPath, form::kDefaultSourcePath));
        return FromOutcome(window.btnDecodeClick());
    case Command::EncryptMany:
    case Command::DecryptMany:
        return RunMany(invocation, window, err);
    case Command::PasswordSet:
    case Command::PasswordDelete:
        // The window's Save: the box's text is stored, the empty box deletes.
        window.btnSavePassClick();
        return {};
    case Command::PasswordStatus: {
        std::string stored;
        // An empty stored password counts as none. Either answer is a success, and the password
        // itself is not printed.
        store->GetServerPass(stored);
        out << (stored.empty() ? "No server password is stored" : "A server password is stored")
            << std::endl;
        return {};
    }
    default:
        break;
    }
    return {CommandResult::Failed, "unknown command", {}};
}

} // namespace cryptbf::cli
