/*
 * Lets the user edit the text of a protected file and reports how that ended. RunEdit picks the
 * editor, leaves the whole open, edit and seal cycle to one call of EditProtectedFile, and then
 * only translates the returned status into output, a note or a report. Which fields of the result
 * are read depends on the status, so a change to one side must be matched on the other. The
 * grammar stores the path in a shared options object, which the run step reads back.
 */
#include "app/edit_protected.h"
#include "cli/command_options.h"
#include "cli/commands/command_rows.h"
#include "cli/conflict_places.h"
#include "cli/key_names.h"
#include "cli/open_failures.h"
#include "cli/system_reason.h"
#include "cli/translation.h"
#include "cli/with_keys.h"
#include "keys/key_store.h"
#include "platform/editor_process.h"
#include "platform/environment.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <utility>

namespace cryptbf::cli {

namespace {

// $VISUAL, then $EDITOR, as other tools of the system do, then the platform's own.
std::string EditorCommand() {
    // An empty variable counts as unset: with VISUAL empty and EDITOR set to vim, the loop passes
    // over the first and returns vim. The value is returned whole, arguments included, as in 'code
    // --wait'.
    for (const char* name : {"VISUAL", "EDITOR"}) {
        if (auto value = platform::EnvironmentText(name); value && !value->empty()) {
            return std::move(*value);
        }
    }
    return std::string(platform::DefaultEditor());
}

// The user's text kept, nothing sealed: the file changed while the editor was open, into one the
// changes conflict with or one no known key opens.
CommandReport KeptAfterChange(const EditResult& edit, const std::string& path) {
    // Both outcomes share this advice and both name keptText, so it must be filled for
    // MergeConflict as well as for ChangedUnopened.
    const std::string hint = Format(
        Tr("edit {0} again and make your changes there, then remove {1}"), {path, edit.keptText});
    // The places of conflict are read for this status only; every other status passed in gets the
    // message about the missing key.
    if (edit.status == EditStatus::MergeConflict) {
        return Failure(Format(Tr("{0} was changed while the editor was open, and your changes "
                                 "conflict with those at {1}; nothing is sealed. The edited "
                                 "text is kept, unprotected, in {2}"),
                              {path, ConflictPlaces(edit.conflicts), edit.keptText}),
                       hint);
    }
    return Failure(Format(Tr("{0} was changed while the editor was open, and no key known here "
                             "opens it now; nothing is sealed. The edited text is kept, "
                             "unprotected, in {1}"),
                          {path, edit.keptText}),
                   hint);
}

// The returned notice holds a reference to err, so it must not outlive that stream. It ends with
// std::endl because the wait goes on after it: without the flush the user might not learn what is
// being waited for.
CopyHeldNotice CopyHeldNote(std::ostream& err) {
    return [&err](const std::string& copy) {
        err << "cryptbf: note: "
            << Format(Tr("waiting for the editor's other process to let go of the edited copy "
                         "{0}; Ctrl-C stops waiting and keeps the copy there"),
                      {copy})
            << std::endl;
    };
}

CommandReport RunEdit(const std::string& path, const std::optional<std::string>& password,
                      std::ostream& out, std::ostream& err) {
    // Kept in a variable because the failure messages below quote the same command that was passed
    // to the call.
    const std::string editor = EditorCommand();
    const EditResult edit =
        EditProtectedFile(path, *OpenTermRegForReading(), password, editor, CopyHeldNote(err));
    switch (edit.status) {
    // A merge is also a seal: the note goes to the error stream, then control falls through to
    // print the "changes sealed" line on standard output. The note comes first because the next
    // case returns.
    case EditStatus::Merged:
        err << "cryptbf: note: "
            << Format(Tr("{0} was changed while the editor was open; your changes are merged "
                         "into it as it is now"),
                      {path})
            << std::endl;
        [[fallthrough]];
    case EditStatus::Sealed:
        // openedBy is dereferenced without a test, so it must be set for Merged and Sealed alike.
        out << Format(Tr("{0}: changes sealed under {1}"), {path, KeyDescription(*edit.openedBy)})
            << std::endl;
        return {};
    case EditStatus::MergeConflict:
    case EditStatus::ChangedUnopened:
        return KeptAfterChange(edit, path);
    case EditStatus::Unchanged:
        out << Format(Tr("{0}: no changes; the file is left as it was"), {path}) << std::endl;
        return {};
    // Told apart from Unchanged, which is a success: an editor that passes the file to an already
    // open window returns before anything could be typed, so this is a failure with advice on
    // waiting.
    case EditStatus::ReturnedAtOnce:
        return Failure(Format(Tr("the editor '{0}' returned at once without changes; {1} is left "
                                 "as it was"),
                              {editor, path}),
                       Tr("an editor that opens a window must wait until it is closed: set "
                          "VISUAL or EDITOR to, for example, 'code --wait', 'gedit --wait' or "
                          "'subl -w'"));
    case EditStatus::EditorFailed:
        return Failure(Format(Tr("the editor '{0}' ended with status {1}; {2} is left as it was"),
                              {editor, std::to_string(edit.editorExit), path}));
    case EditStatus::EditorNotStarted:
        return Failure(
            Format(Tr("cannot start the editor '{0}'; {1} is left as it was"), {editor, path}));
    // Reported as Interrupted and not through Failure, so that Ctrl-C keeps its own exit status,
    // which the footer gives as 130.
    case EditStatus::Interrupted:
        return {CommandResult::Interrupted,
                Format(Tr("interrupted; {0} is left as it was"), {path}),
                {}};
    case EditStatus::Unreadable:
        return CannotRead(path, edit.errorCode);
    case EditStatus::CopyNotWritten:
        return Failure(Format(Tr("cannot write the plain copy for the editor {0}: {1}"),
                              {edit.copy, SystemReason(edit.errorCode)}));
    case EditStatus::CopyUnreadable:
        return Failure(Format(Tr("cannot read the edited copy {0}: {1}; {2} is left as it was"),
                              {edit.copy, SystemReason(edit.errorCode), path}));
    // Also an interruption, but here edited text survives in keptText. The report therefore names
    // that unprotected copy and tells the user to seal and remove it.
    case EditStatus::HeldCopyKept:
        return {CommandResult::Interrupted,
                Format(Tr("interrupted while another process held the edited copy; {0} is left "
                          "as it was. The edited text is kept, unprotected, in {1}"),
                       {path, edit.keptText}),
                Format(Tr("once it is let go, seal it from there (cryptbf encrypt {0} "
                          "PROTECTED), then remove it"),
                       {edit.keptText})};
    case EditStatus::NotProtected:
        return Failure(Format(Tr("{0} is not protected; there is nothing to open"), {path}),
                       Tr("seal it first: cryptbf encrypt SOURCE PROTECTED"));
    case EditStatus::NotOpened:
        return NoKeyOpens(path);
    case EditStatus::CutShort:
        return CutShort(path);
    case EditStatus::NotWritable:
        return Failure(Format(Tr("{0} cannot be written: {1}; the editor was not started"),
                              {path, SystemReason(edit.errorCode)}));
    // An empty keptText means there is no copy to point to, so the shorter message is used.
    // Otherwise the user must learn where the unprotected text lies.
    case EditStatus::CannotWrite:
        if (edit.keptText.empty()) {
            return Failure(Format(Tr("cannot write {0}; it keeps its former content"), {path}));
        }
        return Failure(Format(Tr("cannot write {0}; it keeps its former content. The edited text "
                                 "is kept, unprotected, in {1}"),
                              {path, edit.keptText}),
                       Format(Tr("seal it from there (cryptbf encrypt {0} PROTECTED), then "
                                 "remove it"),
                              {edit.keptText}));
    }
    // Reached only by a status without a case above, since each case returns or falls into one
    // that does. There is no default label, so a compiler can warn when a new status is left out.
    return Failure(Tr("edit ended in an unknown state"));
}

struct EditOptions final : CommandOptions {
    std::string path;
};

Completion EditGrammar(CLI::App& command, Invocation& bound) {
    const PasswordOptions password(command, bound.password,
                                   NewPasswordWords(PasswordNeed::Optional));
    // Shared because the parser writes the path after this function has returned; the completion
    // holds the second reference and later passes the object on as the invocation's options.
    auto edit = std::make_shared<EditOptions>();
    command.add_option("PROTECTED", edit->path, Tr("Protected file to edit"))
        ->type_name("PATH")
        ->required();
    command.footer(
        Tr("The text is sealed again under the key that opened the file, only when it was "
           "changed. The plain text lives meanwhile in an owner-only temporary file that is "
           "wiped and removed on every path, Ctrl-C included (exit status 130)."));
    return [password, edit](Invocation& invocation) {
        invocation.options = edit;
        invocation.password.source = password.Chosen();
    };
}

CommandReport RunEditCommand(const Invocation& invocation, const CommandContext& context) {
    return WithKeys(context, [&](const std::optional<std::string>& bytes) {
        return RunEdit(invocation.OptionsOf<EditOptions>().path, bytes, context.streams.out,
                       context.streams.err);
    });
}

} // namespace

const CommandRow EditCommand{
    .name = "edit",
    .summary =
        [] {
            return Tr("Edit the plain text of a protected file in $VISUAL or $EDITOR (else vi)");
        },
    .grammar = EditGrammar,
    .run = RunEditCommand};

} // namespace cryptbf::cli
