#include "keys/rekey.h"

#include "app/batch_run.h"
#include "app/ordered_pool.h"
#include "app/password_text.h"
#include "cli/batch_lines.h"
#include "cli/command_options.h"
#include "cli/commands/command_rows.h"
#include "cli/file_lists.h"
#include "cli/key_names.h"
#include "cli/password_input.h"
#include "cli/store_reasons.h"
#include "cli/system_reason.h"
#include "cli/translation.h"
#include "cli/usage_error.h"
#include "cli/wildcard_paths.h"
#include "cli/with_keys.h"
#include "container/changed_meanwhile.h"
#include "keys/key_store.h"
#include "keys/read_once_store.h"
#include "keys/settings.h"
#include "platform/commit_group.h"
#include "platform/secure_wipe.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <new>

namespace cryptbf::cli {

namespace {

struct RekeyOptions final : FileListOptions {
    // The password the files are sealed under now, tried before the stored keys.
    PasswordOption oldPassword;
    // Seal under the built-in fallback password, asked for by name (it is never used for sealing
    // unasked: every installation knows it).
    bool fallbackPassword = false;

    const PasswordOption* OldPassword() const override { return &oldPassword; }
};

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

CommandReport RunRekey(const FileListOptions& files, const std::string& newPassword,
                       const std::optional<std::string>& oldPassword, std::ostream& out,
                       std::ostream& err) {
    ReadOnceStore store(OpenTermRegForReading());
    BatchTally tally;
    // The re-sealed files are put in place in groups; a file's line comes once it is on disk.
    platform::CommitGroup group;
    BatchPlan plan = ProtectedFilesOf(files);
    OrderedPool<BatchItem, Rekeyed>::Run(
        Workers(files), [&] { return plan.Next(); },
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

Completion RekeyGrammar(CLI::App& command, Invocation& bound) {
    auto rekey = std::make_shared<RekeyOptions>();
    const PasswordOptions password(command, bound.password, NewPasswordWords(PasswordNeed::Asked));
    AddFallbackPasswordFlag(command, rekey->fallbackPassword, password);
    const PasswordOptions oldPassword(command, rekey->oldPassword, OldPasswordWords());
    command
        .add_option("FILES", rekey->paths,
                    Tr("Protected files to re-seal; a folder gives its *.Key files"))
        ->type_name("PATH")
        ->required();
    auto recursive = AddRecursiveFlag(command);
    AddJobsOption(command, *rekey);
    command.footer(Tr("Each file is opened with the old password when one is given, else with the "
                      "stored server password, the terminal key or the fallback password. A file "
                      "already under the new password is left as it is. The new password is "
                      "asked for twice on the terminal (--ask, or no password option)."));
    return [password, oldPassword, recursive, rekey](Invocation& invocation) {
        invocation.options = rekey;
        invocation.password.source = password.Chosen();
        CheckFallbackPasswordAlone(rekey->fallbackPassword, invocation.password.source);
        rekey->depth = *recursive ? Depth::Recursive : Depth::TopLevel;
        ExpandWildcards(rekey->paths);
        CheckJobs(*rekey);
        rekey->oldPassword.source = oldPassword.Chosen();
        if (invocation.password.source == PasswordSource::Stdin &&
            rekey->oldPassword.source == PasswordSource::Stdin) {
            throw UsageError(
                Tr("the old and the new password cannot both come from standard input"),
                Tr("give one of them with a file, a variable or the terminal"));
        }
    };
}

CommandReport RunRekeyCommand(const Invocation& invocation, const CommandContext& context) {
    const auto& rekey = invocation.OptionsOf<RekeyOptions>();
    return WithKeys(context, [&](const std::optional<std::string>& given) -> CommandReport {
        // Without an option the new password is the one typed on the terminal, or the built-in
        // one when asked for by name. (Never "given ? *given : std::string{}": that makes an
        // unwiped copy.)
        std::optional<std::string> asked;
        const platform::WipeOnExit wipeAsked(asked);
        if (rekey.fallbackPassword) {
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
        return RunRekey(rekey, newPassword, oldBytes, context.streams.out, context.streams.err);
    });
}

} // namespace

const CommandRow RekeyCommand{
    .name = "rekey",
    .summary =
        [] { return Tr("Seal protected files again under a new password (given as for encrypt)"); },
    .grammar = RekeyGrammar,
    .run = RunRekeyCommand,
    .purpose = PasswordPurpose::Replacing};

} // namespace cryptbf::cli
