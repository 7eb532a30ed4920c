#include "cli/key_commands.h"

#include "app/batch_run.h"
#include "app/edit_protected.h"
#include "app/merge_protected.h"
#include "cli/batch_lines.h"
#include "cli/json_text.h"
#include "cli/key_names.h"
#include "cli/open_failures.h"
#include "cli/store_reasons.h"
#include "cli/system_reason.h"
#include "cli/text_decoder.h"
#include "cli/translation.h"
#include "cli/utf8_text_sink.h"
#include "container/protected_stream.h"
#include "keys/key_probe.h"
#include "keys/key_store.h"
#include "keys/read_once_store.h"
#include "keys/rekey.h"
#include "platform/code_page.h"
#include "platform/console.h"
#include "platform/editor_process.h"
#include "platform/environment.h"
#include "platform/secure_wipe.h"
#include "platform/standard_streams.h"
#include "platform/system_error.h"

#include <new>
#include <span>
#include <utility>

namespace cryptbf::cli {

namespace {

// The text as it is deciphered, written on to the command's output.
class OstreamSink final : public TextSink {
public:
    explicit OstreamSink(std::ostream& out) : m_out(out) {}
    bool Write(std::span<const std::byte> text) override {
        m_out.write(reinterpret_cast<const char*>(text.data()),
                    static_cast<std::streamsize>(text.size()));
        return static_cast<bool>(m_out);
    }

private:
    std::ostream& m_out;
};

std::string TextconvHint() {
    return Tr("store the password it was sealed under with 'cryptbf password set --ask': the "
              "stored keys are all that 'cryptbf view' tries when git runs it as "
              "diff.cryptbf.textconv, which passes no password; or give it with --password-file "
              "FILE, --password-stdin, --password-env NAME or --ask");
}

// The text as it is deciphered, shown on a console as its characters: the console would read its
// bytes in the console's own code page (866 on a Russian system), not in the text's.
class ConsoleSink final : public TextSink {
public:
    bool Write(std::span<const std::byte> text) override {
        Show(m_decoder.Decode(
            std::string_view(reinterpret_cast<const char*>(text.data()), text.size())));
        return true;
    }
    // The end of the text: what waited for the rest of a character.
    void Finish() { Show(m_decoder.Finish()); }

private:
    static void Show(std::string text) {
        const platform::WipeOnExit wipeText(text);
        if (!text.empty()) {
            platform::WriteText(platform::StandardStream::Output, text);
        }
    }

    TextDecoder m_decoder;
};

// $VISUAL, then $EDITOR, as other tools of the system do, then the platform's own.
std::string EditorCommand() {
    for (const char* name : {"VISUAL", "EDITOR"}) {
        if (auto value = platform::EnvironmentText(name); value && !value->empty()) {
            return std::move(*value);
        }
    }
    return std::string(platform::DefaultEditor());
}

// check's line for one file, failure: what stopped it, if anything did.
std::string CheckLine(const std::string& path, const ProbeResult& probe,
                      const std::string& failure) {
    if (!failure.empty()) {
        return Format(Tr("{0}: cannot be checked: {1}"), {path, failure});
    }
    switch (probe.state) {
    case FileState::Unreadable:
        return Format(Tr("{0}: cannot be read: {1}"), {path, SystemReason(probe.errorCode)});
    case FileState::Plain:
        return Format(Tr("{0}: not protected"), {path});
    case FileState::NotOpened:
        return Format(Tr("{0}: protected; no known key opens it"), {path});
    case FileState::CutShort:
        return Format(Tr("{0}: protected; damaged: cut short"), {path});
    case FileState::Opened:
        break;
    }
    return Format(Tr("{0}: protected; opens with {1}"), {path, KeyDescription(*probe.openedBy)});
}

// rekey's line for one file, failure: what stopped it, if anything did.
std::string RekeyLine(const std::string& path, const RekeyResult& result,
                      const std::string& failure) {
    if (!failure.empty()) {
        return Format(Tr("{0}: cannot be re-sealed: {1}; left as it was"), {path, failure});
    }
    switch (result.status) {
    case RekeyStatus::Resealed:
        return *result.openedBy == KeySource::GivenPassword
                   ? Format(Tr("{0}: sealed under the new password (opened with the old "
                               "password)"),
                            {path})
                   : Format(Tr("{0}: sealed under the new password (opened with {1})"),
                            {path, KeyDescription(*result.openedBy)});
    case RekeyStatus::AlreadyNew:
        return Format(Tr("{0}: already under the new password; left as it was"), {path});
    case RekeyStatus::NotProtected:
        return Format(Tr("{0}: not protected; nothing to re-seal"), {path});
    case RekeyStatus::NotOpened:
        return Format(Tr("{0}: no known key opens it; left as it was"), {path});
    case RekeyStatus::CutShort:
        return Format(Tr("{0}: damaged: cut short; left as it was"), {path});
    case RekeyStatus::Unreadable:
        return Format(Tr("{0}: cannot be read: {1}"), {path, SystemReason(result.errorCode)});
    case RekeyStatus::CannotWrite:
        break;
    }
    return Format(Tr("{0}: cannot be written; left as it was"), {path});
}

// The same in English, for JSON.
std::string ListingEventInEnglish(BatchEvent event, const std::error_code& error) {
    switch (event) {
    case BatchEvent::FolderUnlistable:
        return "cannot list the folder: " + platform::SystemErrorTextInEnglish(error.value());
    case BatchEvent::NotAFile:
        return "not a regular file";
    case BatchEvent::LinkedFolder:
        return "a link to a folder; not followed";
    default:
        return "a name the system keeps for a device";
    }
}

} // namespace

std::vector<BatchItem> ProtectedFilesOf(const Invocation& invocation) {
    return PlanBatch(BatchDirection::Decrypt, invocation.paths,
                     invocation.depth == Depth::Recursive ? Recursion::Recursive
                                                          : Recursion::TopLevel,
                     std::nullopt);
}

std::optional<std::string> ListingLine(const BatchItem& item) {
    if (const auto event = ListingEvent(item)) {
        return BatchWording().Line({*event, item.source, {}, item.unlistable, nullptr});
    }
    return std::nullopt;
}

CommandReport RunView(const Invocation& invocation, const std::optional<std::string>& password,
                      std::ostream& out) {
    const std::string& path = *invocation.firstPath;
    // Judged by its first block, then deciphered straight to out: the text is never whole in
    // memory, and a wrong key is told before anything is printed.
    const ProbeResult probe = JudgeProtectedFile(path, *OpenTermRegForReading(), password);
    if (auto failure = Unopened(path, probe)) {
        // Without a password option the stored keys are all there is, as for git's textconv,
        // which can pass none.
        if (!password && probe.state == FileState::NotOpened) {
            failure->hint = TextconvHint();
        }
        return *failure;
    }
    // Redirected, the text's bytes go out as they are, or converted with --utf8 (git's textconv);
    // a Windows console is given its characters.
    OstreamSink bytes(out);
    Utf8TextSink converted(bytes, invocation.encoding);
    ConsoleSink console;
    const bool toConsole = !invocation.utf8 && platform::StandardOutputIsConsole();
    TextSink& sink = invocation.utf8 ? static_cast<TextSink&>(converted)
                     : toConsole     ? static_cast<TextSink&>(console)
                                     : bytes;
    // As decrypt does with it, a file without the signature is shown as it stands.
    OpenFileResult shown = probe.state == FileState::Plain
                               ? CopyFileInto(path, sink)
                               : OpenProtectedFileInto(path, probe.key, sink);
    if (invocation.utf8 && shown.result == StreamResult::Done && !converted.Finish()) {
        shown.result = StreamResult::CannotWrite;
    }
    if (toConsole) {
        console.Finish();
    }
    out.flush();
    if (converted.IsUtf16()) {
        return Failure(Format(Tr("{0} holds UTF-16 text, which --utf8 does not convert"), {path}));
    }
    switch (shown.result) {
    case StreamResult::Done:
        return out ? CommandReport{} : Failure(Format(Tr("cannot write the text of {0}"), {path}));
    case StreamResult::CannotRead:
        return CannotRead(path, shown.errorCode);
    case StreamResult::WrongKey: // rewritten since it was judged
        return NoKeyOpens(path);
    case StreamResult::AlreadyProtected:
    case StreamResult::CannotWrite:
        break;
    }
    return Failure(Format(Tr("cannot write the text of {0}"), {path}));
}

namespace {

// A name as the file holds it, as text: UTF-8 as it stands, else in the system's code page.
std::string NameText(const std::string& name) {
    constexpr std::uint32_t Utf8 = 65001;
    if (platform::CodePageToUtf8(name, Utf8)) {
        return name;
    }
    return platform::CodePageToUtf8(name, platform::SystemCodePage()).value_or(name);
}

// "[main] server, [main] port", as a user finds them in the file ("[main]" alone for a header).
std::string ConflictPlaces(const std::vector<ini::MergeConflict>& conflicts) {
    std::string places;
    for (const auto& conflict : conflicts) {
        if (!places.empty()) {
            places += ", ";
        }
        places += "[" + NameText(conflict.section) + "]";
        if (!conflict.key.empty()) {
            places += " " + NameText(conflict.key);
        }
    }
    return places;
}

// The user's text kept, nothing sealed: the file changed while the editor was open, into one the
// changes conflict with or one no known key opens.
CommandReport KeptAfterChange(const EditResult& edit, const std::string& path) {
    const std::string hint = Format(
        Tr("edit {0} again and make your changes there, then remove {1}"), {path, edit.keptText});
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

CopyHeldNotice CopyHeldNote(std::ostream& err) {
    return [&err](const std::string& copy) {
        err << "cryptbf: note: "
            << Format(Tr("waiting for the editor's other process to let go of the edited copy "
                         "{0}; Ctrl-C stops waiting and keeps the copy there"),
                      {copy})
            << std::endl;
    };
}

} // namespace

CommandReport RunEdit(const std::string& path, const std::optional<std::string>& password,
                      std::ostream& out, std::ostream& err) {
    const std::string editor = EditorCommand();
    const EditResult edit =
        EditProtectedFile(path, *OpenTermRegForReading(), password, editor, CopyHeldNote(err));
    switch (edit.status) {
    case EditStatus::Merged:
        err << "cryptbf: note: "
            << Format(Tr("{0} was changed while the editor was open; your changes are merged "
                         "into it as it is now"),
                      {path})
            << std::endl;
        [[fallthrough]];
    case EditStatus::Sealed:
        out << Format(Tr("{0}: changes sealed under {1}"), {path, KeyDescription(*edit.openedBy)})
            << std::endl;
        return {};
    case EditStatus::MergeConflict:
    case EditStatus::ChangedUnopened:
        return KeptAfterChange(edit, path);
    case EditStatus::Unchanged:
        out << Format(Tr("{0}: no changes; the file is left as it was"), {path}) << std::endl;
        return {};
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
    return Failure(Tr("edit ended in an unknown state"));
}

CommandReport RunMerge(const Invocation& invocation, const std::optional<std::string>& password,
                       std::ostream& out) {
    const std::string& ours = invocation.paths[1];
    std::optional<std::string_view> given;
    if (password) {
        given = *password;
    }
    const FilesMergeResult merge = MergeProtectedFiles(
        invocation.paths[0], ours, invocation.paths[2], *OpenTermRegForReading(), given);
    switch (merge.status) {
    case FilesMergeStatus::Merged:
        out << (merge.sealedWith ? Format(Tr("{0}: merged; sealed under {1}"),
                                          {ours, KeyDescription(*merge.sealedWith)})
                                 : Format(Tr("{0}: merged"), {ours}))
            << std::endl;
        return {};
    case FilesMergeStatus::Conflicts:
        return Failure(Format(Tr("{0}: the changes conflict at {1}; the conflicts are marked in "
                                 "its text"),
                              {ours, ConflictPlaces(merge.conflicts)}),
                       Tr("resolve them with 'cryptbf edit' on the file in the work tree, then "
                          "stage it"));
    case FilesMergeStatus::Unreadable:
        return CannotRead(merge.failedPath, merge.errorCode);
    case FilesMergeStatus::NotOpened:
        return NoKeyOpens(merge.failedPath);
    case FilesMergeStatus::CannotWrite:
        break;
    }
    return Failure(Format(Tr("cannot write {0}; it keeps its former content"), {ours}));
}

CommandReport RunCheck(const Invocation& invocation, const std::optional<std::string>& password,
                       const OutputStreams& streams) {
    ReadOnceStore store(OpenTermRegForReading());
    bool allOpen = true;
    const bool json = invocation.format == OutputFormat::Json;
    // JSON is UTF-8 whatever the locale: it goes out as it is.
    std::ostream& out = json ? streams.bytes : streams.out;
    if (json) {
        out << "[";
    }
    const char* separator = "\n";
    const std::vector<BatchItem> files = ProtectedFilesOf(invocation);
    for (const BatchItem& file : files) {
        const std::string& path = file.source;
        if (const auto event = ListingEvent(file)) {
            allOpen = false;
            if (!json) {
                out << *ListingLine(file) << '\n';
                continue;
            }
            out << separator << "  {\"file\": " << JsonString(path)
                << ", \"protected\": null, \"opened_by\": null, \"error\": "
                << JsonString(ListingEventInEnglish(*event, file.unlistable)) << "}";
            separator = ",\n";
            continue;
        }
        // Whatever stops one file is that file's entry: the others are still checked.
        ProbeResult probe;
        std::string failure;
        try {
            // Nothing but the judgement is read: a stream is read no further than it needs.
            probe = JudgeProtectedFile(path, store, password, StreamJudged::HeadOnly);
        } catch (const StoreUnusable& error) {
            // JSON is for scripts: the reason in English, as the library gives it.
            failure = json ? std::string(error.what()) : StoreReasonText(error.Reason());
        } catch (const std::bad_alloc&) {
            failure = json ? std::string("out of memory") : Tr("out of memory");
        }
        const bool opened = failure.empty() && probe.state == FileState::Opened;
        allOpen = allOpen && failure.empty() && (opened || probe.state == FileState::Plain);
        if (json) {
            std::string isProtected = "null";
            if (failure.empty() && probe.state != FileState::Unreadable) {
                isProtected = probe.state == FileState::Plain ? "false" : "true";
            }
            out << separator << "  {\"file\": " << JsonString(path)
                << ", \"protected\": " << isProtected << ", \"opened_by\": "
                << (opened ? JsonString(KeySourceName(*probe.openedBy)) : std::string("null"));
            if (failure.empty() && probe.state == FileState::CutShort) {
                out << ", \"damaged\": \"cut short\"";
            }
            if (!failure.empty()) {
                out << ", \"error\": " << JsonString(failure);
            } else if (probe.state == FileState::Unreadable) {
                out << ", \"error\": "
                    << JsonString(platform::SystemErrorTextInEnglish(probe.errorCode));
            }
            out << "}";
            separator = ",\n";
            continue;
        }
        out << CheckLine(path, probe, failure) << '\n';
    }
    if (json) {
        out << (files.empty() ? "]\n" : "\n]\n");
    }
    out.flush();
    return {allOpen ? CommandResult::Done : CommandResult::Failed, {}, {}};
}

CommandReport RunRekey(const Invocation& invocation, const std::string& newPassword,
                       const std::optional<std::string>& oldPassword, std::ostream& out,
                       std::ostream& err) {
    ReadOnceStore store(OpenTermRegForReading());
    BatchTally tally;
    for (const BatchItem& file : ProtectedFilesOf(invocation)) {
        const std::string& path = file.source;
        if (const auto line = ListingLine(file)) {
            out << *line << std::endl;
            ++(file.unlistable ? tally.failed : tally.skipped);
            continue;
        }
        // Whatever stops one file is that file's line: the others are still re-sealed.
        RekeyResult result;
        std::string failure;
        try {
            result = RekeyProtectedFile(path, newPassword, store, oldPassword);
        } catch (const StoreUnusable& error) {
            failure = StoreReasonText(error.Reason());
        } catch (const std::bad_alloc&) {
            failure = Tr("out of memory");
        }
        out << RekeyLine(path, result, failure) << std::endl;
        if (failure.empty() && result.status == RekeyStatus::Resealed) {
            ++tally.written;
        } else if (failure.empty() && result.status == RekeyStatus::AlreadyNew) {
            ++tally.skipped;
        } else {
            ++tally.failed;
        }
    }
    err << TallyLine(tally) << std::endl;
    return {tally.failed == 0 ? CommandResult::Done : CommandResult::Failed, {}, {}};
}

} // namespace cryptbf::cli
