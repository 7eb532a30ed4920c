#include "cli/Commands.h"

#include "app/FormLayout.h"
#include "app/uMain.h"
#include "cli/ConsoleView.h"
#include "keys/uTermReg.h"

namespace cryptbf::cli {

namespace {

CommandResult FromOutcome(CommandOutcome outcome) {
    return outcome == CommandOutcome::FileWritten ? CommandResult::Done : CommandResult::Failed;
}

std::string_view OrDefault(const std::optional<std::string>& path, std::string_view fallback) {
    return path ? std::string_view(*path) : fallback;
}

} // namespace

CommandResult RunCommand(const Invocation& invocation, const std::optional<std::string>& password,
                         std::ostream& out) {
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
        view.SetBox(Box::edtTrgFile, OrDefault(invocation.firstPath, form::kDefaultProtectedPath));
        view.SetBox(Box::edtSrcFile, OrDefault(invocation.secondPath, form::kDefaultSourcePath));
        return FromOutcome(window.btnDecodeClick());
    case Command::PasswordSet:
    case Command::PasswordDelete:
        // The window's Save: the box's text is stored, the empty box deletes.
        window.btnSavePassClick();
        return CommandResult::Done;
    case Command::PasswordStatus: {
        std::string stored;
        store->GetServerPass(stored);
        out << (stored.empty() ? "No server password is stored" : "A server password is stored")
            << std::endl;
        return CommandResult::Done;
    }
    }
    return CommandResult::Failed;
}

} // namespace cryptbf::cli
