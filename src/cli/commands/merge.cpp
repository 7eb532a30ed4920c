/*
 * Merges three versions of a protected file into the second one and reports the result in the form
 * git expects of a merge driver. The grammar binds the three paths by position, RunMerge hands
 * them with the stores and password to MergeProtectedFiles, and the returned status picks the
 * message. Conflicts and files that cannot be opened both end as failures, but with different
 * texts.
 */
#include "app/merge_protected.h"
#include "cli/command_options.h"
#include "cli/commands/command_rows.h"
#include "cli/conflict_places.h"
#include "cli/key_names.h"
#include "cli/open_failures.h"
#include "cli/translation.h"
#include "cli/with_keys.h"
#include "keys/key_store.h"

#include <CLI/CLI.hpp>
#include <array>
#include <memory>
#include <string_view>

namespace cryptbf::cli {

namespace {

// Base, ours and theirs, as git's merge driver is given them.
struct MergeOptions final : CommandOptions {
    // The order is fixed: 0 is the base, 1 ours, 2 theirs. Entry 1 is both an input and the file
    // that receives the result, so swapping entries would overwrite the wrong file.
    std::array<std::string, 3> files;
};

CommandReport RunMerge(const MergeOptions& versions, const std::optional<std::string>& password,
                       std::ostream& out) {
    const std::string& ours = versions.files[1];
    // Only a view of the password: no second copy of the secret is made, and the string behind it
    // must outlive the call below.
    std::optional<std::string_view> given;
    if (password) {
        given = *password;
    }
    const FilesMergeResult merge = MergeProtectedFiles(versions.files[0], ours, versions.files[2],
                                                       *OpenTermRegForReading(), given);
    switch (merge.status) {
    case FilesMergeStatus::Merged:
        // sealedWith may be empty after a clean merge; the message then names no key.
        out << (merge.sealedWith ? Format(Tr("{0}: merged; sealed under {1}"),
                                          {ours, KeyDescription(*merge.sealedWith)})
                                 : Format(Tr("{0}: merged"), {ours}))
            << std::endl;
        return {};
    // A failure even though the marked text has been written: git takes a non-zero exit status
    // from a merge driver as a conflict and leaves the path unmerged.
    case FilesMergeStatus::Conflicts:
        return Failure(Format(Tr("{0}: the changes conflict at {1}; the conflicts are marked in "
                                 "its text"),
                              {ours, ConflictPlaces(merge.conflicts)}),
                       Tr("resolve them with 'cryptbf edit' on the file in the work tree, then "
                          "stage it"));
    // failedPath tells which of the three versions stopped the merge; the message must not assume
    // it was ours.
    case FilesMergeStatus::Unreadable:
        return CannotRead(merge.failedPath, merge.errorCode);
    case FilesMergeStatus::NotOpened:
        return NoKeyOpens(merge.failedPath);
    case FilesMergeStatus::CutShort:
        return CutShort(merge.failedPath);
    case FilesMergeStatus::CannotWrite:
        // Leaves the switch for the shared ending, which a status without a case here would reach
        // too and be reported as a failed write.
        break;
    }
    return Failure(Format(Tr("cannot write {0}; it keeps its former content"), {ours}));
}

Completion MergeGrammar(CLI::App& command, Invocation& bound) {
    const PasswordOptions password(command, bound.password,
                                   NewPasswordWords(PasswordNeed::Optional));
    auto merge = std::make_shared<MergeOptions>();
    command.add_option("BASE", merge->files[0], Tr("The common ancestor (git's %O)"))
        ->type_name("PATH")
        ->required();
    // Positional arguments are filled in the order they are added, so OURS must stay second to
    // match entry 1 of the array.
    command
        .add_option("OURS", merge->files[1],
                    Tr("Our version, which receives the result, sealed (git's %A)"))
        ->type_name("PATH")
        ->required();
    command.add_option("THEIRS", merge->files[2], Tr("Their version (git's %B)"))
        ->type_name("PATH")
        ->required();
    command.footer(
        Tr("The three are opened with the password, else with the stored keys, and merged key by "
           "key; the result is sealed into OURS under the key that opened it. Exit status 0 when "
           "they merged cleanly; 1 when they conflict (the conflicts are marked in the sealed "
           "text, for 'cryptbf edit') or a file cannot be opened."));
    return [password, merge](Invocation& invocation) {
        invocation.options = merge;
        invocation.password.source = password.Chosen();
    };
}

CommandReport RunMergeCommand(const Invocation& invocation, const CommandContext& context) {
    return WithKeys(context, [&](const std::optional<std::string>& bytes) {
        return RunMerge(invocation.OptionsOf<MergeOptions>(), bytes, context.streams.out);
    });
}

} // namespace

const CommandRow MergeCommand{
    .name = "merge",
    .summary =
        [] {
            return Tr("Merge three versions of a protected INI file into the second "
                      "(git's merge driver)");
        },
    .grammar = MergeGrammar,
    .run = RunMergeCommand};

} // namespace cryptbf::cli
