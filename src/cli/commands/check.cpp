/*
 * Judges each file named, or found in a named folder, and turns the verdicts into text lines or a
 * JSON array plus one overall result. CheckGrammar binds the command line to a shared options
 * object, and the completion it returns settles that object before RunCheckCommand reads it. In
 * the usual mode a batch plan feeds an ordered pool: CheckOne builds the finished text of one
 * item, and the commit step prints it and updates the running totals. The --require-protected mode
 * uses neither keys nor the pool; it lists the folders first, then judges the files in turn and
 * writes to standard error.
 */
#include "app/batch_run.h"
#include "app/ordered_pool.h"
#include "cli/batch_lines.h"
#include "cli/command_options.h"
#include "cli/commands/command_rows.h"
#include "cli/file_lists.h"
#include "cli/json_text.h"
#include "cli/key_names.h"
#include "cli/store_reasons.h"
#include "cli/system_reason.h"
#include "cli/translation.h"
#include "cli/usage_error.h"
#include "cli/wildcard_paths.h"
#include "cli/with_keys.h"
#include "container/protected_file.h"
#include "keys/key_probe.h"
#include "keys/key_store.h"
#include "keys/read_once_store.h"
#include "platform/file_stream.h"
#include "platform/secure_wipe.h"
#include "platform/system_error.h"

#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <system_error>

namespace cryptbf::cli {

namespace {

enum class OutputFormat { Text, Json };

// requireProtected is bound straight to its flag, while format is set only by the completion, from
// the parsed --json flag.
struct CheckOptions final : FileListOptions {
    OutputFormat format = OutputFormat::Text;
    // Only whether each file carries the signature; no key is tried.
    bool requireProtected = false;
};

// check's line for one file, failure: what stopped it, if anything did.
std::string CheckLine(const std::string& path, const ProbeResult& probe,
                      const std::string& failure) {
    // This test must come first: when the judgement threw, probe was never assigned, so its state
    // says nothing about the file.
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
    // Opened alone breaks out of the switch, so openedBy is dereferenced for that state only. A
    // new FileState without a case above would also arrive here, perhaps with no key to name.
    return Format(Tr("{0}: protected; opens with {1}"), {path, KeyDescription(*probe.openedBy)});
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
    // Every event not named above gets this text, so a new BatchEvent needs its own case. Only
    // FolderUnlistable makes use of the error code.
    default:
        return "a name the system keeps for a device";
    }
}

// What the work step hands to the commit step. The text carries no line end and no comma, because
// the commit step adds those. fine starts as false, so an early return counts against the exit
// status.
struct Checked {
    std::string text;  // the line, or the JSON object
    bool fine = false; // plain, or opened
};

// The pool's work step; its calls share one store and one password by reference. StoreUnusable and
// std::bad_alloc become the entry's text, while any other exception leaves the function.
Checked CheckOne(const BatchItem& file, ITermReg& store, const std::optional<std::string>& password,
                 bool json) {
    const std::string& path = file.source;
    Checked checked;
    // Such an item has no file to judge, and it returns with fine still false, so one unlistable
    // folder fails the whole command. The text branch dereferences ListingLine untested: it must
    // give a line for every item that ListingEvent reports.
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
    // Guards the dereference of openedBy further down; that field is read for the JSON only when
    // this is true.
    const bool opened = failure.empty() && probe.state == FileState::Opened;
    checked.fine = failure.empty() && (opened || probe.state == FileState::Plain);
    if (!json) {
        checked.text = CheckLine(path, probe, failure);
        return checked;
    }
    // Three values, with null for "not known". A file cut short gives "protected": true,
    // "opened_by": null and "damaged": "cut short"; an unreadable one gives null for both and an
    // "error".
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
    // "error" and "damaged" never meet in one object: "damaged" needs an empty failure and the
    // state CutShort, "error" a failure or the state Unreadable.
    if (!failure.empty()) {
        checked.text += ", \"error\": " + JsonString(failure);
    } else if (probe.state == FileState::Unreadable) {
        checked.text +=
            ", \"error\": " + JsonString(platform::SystemErrorTextInEnglish(probe.errorCode));
    }
    checked.text += "}";
    return checked;
}

CommandReport RunCheck(const CheckOptions& invocation, const std::optional<std::string>& password,
                       const OutputStreams& streams) {
    ReadOnceStore store(OpenTermRegForReading());
    bool allFine = true;
    const bool json = invocation.format == OutputFormat::Json;
    // JSON is UTF-8 whatever the locale: it goes out as it is.
    std::ostream& out = json ? streams.bytes : streams.out;
    if (json) {
        out << "[";
    }
    // Written before each entry, not after it, so no comma trails the last one. Two entries print
    // as "[", newline, first, comma, newline, second, newline, "]"; with none, the entry count
    // makes the closing text give "[]".
    const char* separator = "\n";
    std::size_t entries = 0;
    BatchPlan files = ProtectedFilesOf(invocation);
    OrderedPool<BatchItem, Checked>::Run(
        Workers(invocation), [&] { return files.Next(); },
        [&](BatchItem& file) { return CheckOne(file, store, password, json); },
        [&](BatchItem& /*file*/, Checked& checked, std::int32_t /*commitCode*/) {
            // allFine, entries and separator are changed here without a lock, so this step relies
            // on the pool making these calls one at a time.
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

// Takes paths of files only: folders must have been replaced by their files beforehand, as
// RunCheckCommand does. Protected files print nothing.
CommandReport RunRequireProtected(const CheckOptions& invocation, std::ostream& err) {
    bool allProtected = true;
    for (const std::string& path : invocation.paths) {
        // No key is tried: the signature alone settles it, and nothing after it is read.
        const ProbeResult probe = JudgeFile(path, {}, StreamJudged::HeadOnly);
        if (probe.state == FileState::Unreadable) {
            err << Format(Tr("{0}: cannot be read: {1}"), {path, SystemReason(probe.errorCode)})
                << '\n';
        } else if (probe.state == FileState::Plain) {
            err << Format(Tr("{0}: not protected"), {path}) << '\n';
        } else {
            // Any other state counts as protected, so a NotOpened or CutShort verdict passes here
            // although it fails the ordinary check.
            continue;
        }
        allProtected = false;
    }
    err.flush();
    return {allProtected ? CommandResult::Done : CommandResult::Failed, {}, {}};
}

// The parser keeps references to the bound variables and writes them after this function has
// returned. They are therefore held by shared pointers, which the returned completion captures and
// keeps alive.
Completion CheckGrammar(CLI::App& command, Invocation& bound) {
    const PasswordOptions password(command, bound.password,
                                   NewPasswordWords(PasswordNeed::Optional));
    auto check = std::make_shared<CheckOptions>();
    command.add_option("FILES", check->paths, Tr("Files to check; a folder gives its *.Key files"))
        ->type_name("PATH")
        ->required();
    auto recursive = AddRecursiveFlag(command);
    AddJobsOption(command, *check);
    auto json = std::make_shared<bool>(false);
    command.add_flag("--json", *json,
                     Tr("Print a JSON array of {\"file\", \"protected\", \"opened_by\"} objects"));
    command.add_flag(
        "--require-protected", check->requireProtected,
        Tr("Only ask whether each file is protected (tries no key): one line on standard "
           "error per file that is not, and exit status 1 when any is not"));
    command.footer(Tr("opened_by: \"password\", \"server\", \"terminal\", \"fallback\" or null. "
                      "Exit status 0 when every file is plain or opens, 1 otherwise. No terminal "
                      "password is created."));
    return [password, json, recursive, check](Invocation& invocation) {
        invocation.options = check;
        invocation.password.source = password.Chosen();
        check->depth = *recursive ? Depth::Recursive : Depth::TopLevel;
        // Wildcards go first, so that the loop below sees the final list and can replace each
        // resulting path in place.
        ExpandWildcards(check->paths);
        CheckJobs(*check);
        for (std::string& path : check->paths) {
            path = StandardStreamFor(path, Stream::Input, invocation);
        }
        check->format = *json ? OutputFormat::Json : OutputFormat::Text;
        // Tested here because both the flags and the chosen password source are known only after
        // parsing. For example, --require-protected with --json ends in a UsageError instead of
        // ignoring one of them.
        if (check->requireProtected &&
            (*json || invocation.password.source != PasswordSource::None)) {
            throw UsageError(Tr("--require-protected tries no key and prints no JSON"),
                             Tr("leave out --json and the password option"));
        }
    };
}

CommandReport RunCheckCommand(const Invocation& invocation, const CommandContext& context) {
    const auto& check = invocation.OptionsOf<CheckOptions>();
    return WithKeys(context, [&](const std::optional<std::string>& bytes) {
        if (check.requireProtected) {
            // The files of the folders named, as check takes them; what is no file says why.
            CheckOptions files = check;
            // The copy keeps the other options; only its paths are replaced by the single files
            // the plan yields.
            files.paths.clear();
            bool listed = true;
            BatchPlan plan = ProtectedFilesOf(check);
            // The plan is drained before any file is judged, so the listing problems come out
            // ahead of all verdicts.
            while (const auto item = plan.Next()) {
                if (const auto line = ListingLine(*item)) {
                    context.streams.err << *line << '\n';
                    listed = false;
                } else {
                    files.paths.push_back(item->source);
                }
            }
            const CommandReport report = RunRequireProtected(files, context.streams.err);
            // A listing problem overrides a good report: two protected files beside one unlistable
            // folder still end as Failed.
            return listed ? report : CommandReport{CommandResult::Failed, {}, {}};
        }
        return RunCheck(check, bytes, context.streams);
    });
}

} // namespace

const CommandRow CheckCommand{
    .name = "check",
    .summary =
        [] {
            return Tr("Say whether each file is protected and which key opens it (never "
                      "prints text)");
        },
    .grammar = CheckGrammar,
    .run = RunCheckCommand};

} // namespace cryptbf::cli
