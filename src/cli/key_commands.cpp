#include "cli/key_commands.h"

#include "app/batch_run.h"
#include "app/edit_protected.h"
#include "app/merge_protected.h"
#include "app/ordered_pool.h"
#include "cli/batch_lines.h"
#include "cli/json_text.h"
#include "cli/key_names.h"
#include "cli/open_failures.h"
#include "cli/store_reasons.h"
#include "cli/system_reason.h"
#include "cli/text_decoder.h"
#include "cli/translation.h"
#include "cli/utf8_text_sink.h"
#include "container/changed_meanwhile.h"
#include "container/protected_stream.h"
#include "keys/key_probe.h"
#include "keys/key_store.h"
#include "keys/read_once_store.h"
#include "keys/rekey.h"
#include "platform/code_page.h"
#include "platform/commit_group.h"
#include "platform/console.h"
#include "platform/editor_process.h"
#include "platform/environment.h"
#include "platform/secure_wipe.h"
#include "platform/standard_streams.h"
#include "platform/system_error.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <new>
#include <span>
#include <system_error>
#include <utility>

namespace cryptbf::cli {

namespace {

// The text as it is deciphered, written on to the command's output.
class OstreamSink final : public TextSink {
public:
    // Only a reference is kept, so the stream must outlive the sink.
    explicit OstreamSink(std::ostream& out) : m_out(out) {}
    bool Write(std::span<const std::byte> text) override {
        m_out.write(reinterpret_cast<const char*>(text.data()),
                    static_cast<std::streamsize>(text.size()));
        // The stream's state after the write is the answer: false once it has failed.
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
    // A variable that is set but empty counts as unset: with VISUAL empty and EDITOR set to vi,
    // the result is vi.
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

BatchPlan ProtectedFilesOf(const Invocation& invocation) {
    return BatchPlan(BatchDirection::Decrypt, invocation.paths,
                     invocation.depth == Depth::Recursive ? Recursion::Recursive
                                                          : Recursion::TopLevel,
                     std::nullopt, PlannedOutputs::None);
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

namespace {

struct Checked {
    std::string text;  // the line, or the JSON object
    bool fine = false; // plain, or opened
};

Checked CheckOne(const BatchItem& file, ITermReg& store, const std::optional<std::string>& password,
                 bool json) {
    const std::string& path = file.source;
    Checked checked;
    if (const auto event = ListingEvent(file)) {
        checked.text = json ? "  {\"file\": " + JsonString(path) +
                                  ", \"protected\": null, \"opened_by\": null, \"error\": " +
                                  JsonString(ListingEventInEnglish(*event, file.unlistable)) + "}"
                            : *ListingLine(file);
        return checked;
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
    checked.fine = failure.empty() && (opened || probe.state == FileState::Plain);
    if (!json) {
        checked.text = CheckLine(path, probe, failure);
        return checked;
    }
    std::string isProtected = "null";
    if (failure.empty() && probe.state != FileState::Unreadable) {
        isProtected = probe.state == FileState::Plain ? "false" : "true";
    }
    checked.text = "  {\"file\": " + JsonString(path) + ", \"protected\": " + isProtected +
                   ", \"opened_by\": " +
                   (opened ? JsonString(KeySourceName(*probe.openedBy)) : std::string("null"));
    if (failure.empty() && probe.state == FileState::CutShort) {
        checked.text += ", \"damaged\": \"cut short\"";
    }
    if (!failure.empty()) {
        checked.text += ", \"error\": " + JsonString(failure);
    } else if (probe.state == FileState::Unreadable) {
        checked.text +=
            ", \"error\": " + JsonString(platform::SystemErrorTextInEnglish(probe.errorCode));
    }
    checked.text += "}";
    return checked;
}

// No more workers than files: each is a thread, with its stack. A folder's files are not counted
// before the run.
unsigned Workers(const Invocation& invocation) {
    const bool folders =
        std::any_of(invocation.paths.begin(), invocation.paths.end(), [](const std::string& path) {
            std::error_code ignored;
            return std::filesystem::is_directory(
                std::filesystem::path(std::u8string(path.begin(), path.end())), ignored);
        });
    if (folders) {
        return invocation.jobs;
    }
    return static_cast<unsigned>(
        std::min<std::size_t>(invocation.jobs, std::max<std::size_t>(invocation.paths.size(), 1)));
}

struct Rekeyed {
    RekeyResult result;
    std::string failure; // what stopped it, if anything did
};

Rekeyed RekeyOne(const std::string& path, const std::string& newPassword, ITermReg& store,
                 const std::optional<std::string>& oldPassword) {
    // Whatever stops one file is that file's line: the others are still re-sealed.
    Rekeyed rekeyed;
    try {
        rekeyed.result = RekeyProtectedFile(path, newPassword, store, oldPassword);
    } catch (const StoreUnusable& error) {
        rekeyed.failure = StoreReasonText(error.Reason());
    } catch (const std::bad_alloc&) {
        rekeyed.failure = Tr("out of memory");
    }
    return rekeyed;
}

} // namespace

CommandReport RunCheck(const Invocation& invocation, const std::optional<std::string>& password,
                       const OutputStreams& streams) {
    ReadOnceStore store(OpenTermRegForReading());
    bool allFine = true;
    const bool json = invocation.format == OutputFormat::Json;
    // JSON is UTF-8 whatever the locale: it goes out as it is.
    std::ostream& out = json ? streams.bytes : streams.out;
    if (json) {
        out << "[";
    }
    const char* separator = "\n";
    std::size_t entries = 0;
    BatchPlan files = ProtectedFilesOf(invocation);
    OrderedPool<BatchItem, Checked>::Run(
        Workers(invocation), [&] { return files.Next(); },
        [&](BatchItem& file) { return CheckOne(file, store, password, json); },
        [&](BatchItem& /*file*/, Checked& checked, std::int32_t /*commitCode*/) {
            allFine = allFine && checked.fine;
            ++entries;
            if (json) {
                out << separator << checked.text;
                separator = ",\n";
            } else {
                out << checked.text << '\n';
            }
        },
        nullptr);
    if (json) {
        out << (entries == 0 ? "]\n" : "\n]\n");
    }
    out.flush();
    return {allFine ? CommandResult::Done : CommandResult::Failed, {}, {}};
}

CommandReport RunRekey(const Invocation& invocation, const std::string& newPassword,
                       const std::optional<std::string>& oldPassword, std::ostream& out,
                       std::ostream& err) {
    ReadOnceStore store(OpenTermRegForReading());
    BatchTally tally;
    // The re-sealed files are put in place in groups; a file's line comes once it is on disk.
    platform::CommitGroup group;
    BatchPlan files = ProtectedFilesOf(invocation);
    OrderedPool<BatchItem, Rekeyed>::Run(
        Workers(invocation), [&] { return files.Next(); },
        [&](BatchItem& file) {
            return ListingEvent(file) ? Rekeyed{}
                                      : RekeyOne(file.source, newPassword, store, oldPassword);
        },
        [&](BatchItem& file, Rekeyed& rekeyed, std::int32_t commitCode) {
            const std::string& path = file.source;
            if (const auto line = ListingLine(file)) {
                out << *line << std::endl;
                ++(file.unlistable ? tally.failed : tally.skipped);
                return;
            }
            if (commitCode == platform::TargetWrittenByGroup || ChangedMeanwhile(commitCode)) {
                // Named before under another name and re-sealed then, or changed by another writer
                // since it was read: now that it is in place, this one finds it as it is.
                rekeyed = RekeyOne(path, newPassword, store, oldPassword);
            } else if (commitCode != 0) {
                rekeyed.result.status = RekeyStatus::CannotWrite;
                rekeyed.result.errorCode = commitCode;
            }
            out << RekeyLine(path, rekeyed.result, rekeyed.failure) << std::endl;
            if (rekeyed.failure.empty() && rekeyed.result.status == RekeyStatus::Resealed) {
                ++tally.written;
            } else if (rekeyed.failure.empty() &&
                       rekeyed.result.status == RekeyStatus::AlreadyNew) {
                ++tally.skipped;
            } else {
                ++tally.failed;
            }
        },
        &group);
    err << TallyLine(tally) << std::endl;
    return {tally.failed == 0 ? CommandResult::Done : CommandResult::Failed, {}, {}};
}

} // namespace cryptbf::cli
