#include "cli/files_run.h"

#include "app/batch_run.h"
#include "app/main_form.h"
#include "cli/batch_lines.h"
#include "cli/console_view.h"
#include "cli/note_text.h"
#include "cli/progress.h"
#include "cli/translation.h"
#include "keys/read_once_store.h"
#include "keys/registry_key_store.h"
#include "platform/secure_wipe.h"
#include "platform/standard_streams.h"

#include <filesystem>
#include <memory>
#include <system_error>

namespace cryptbf::cli {

namespace {

// Scripts trust the exit status: a file that is not protected, or one cut short, is not
// "decrypted".
DecodeRules DecodeRulesOf(const FilesOptions& files) {
    return {PlainSource::Refused, files.salvage ? CutShortFile::Salvaged : CutShortFile::Refused};
}

} // namespace

CommandReport FromOutcome(CommandOutcome outcome) {
    return {outcome == CommandOutcome::FileWritten ? CommandResult::Done : CommandResult::Failed,
            {},
            {}};
}

std::string_view OrDefault(const std::optional<std::string>& path, std::string_view fallback) {
    return path ? std::string_view(*path) : fallback;
}

void MakeOutputFolder(const FilesOptions& files) {
    if (files.manyFiles || !files.outputFolder) {
        return;
    }
    const std::string& folder = *files.outputFolder;
    std::error_code ignored;
    std::filesystem::create_directories(
        std::filesystem::path(std::u8string(folder.begin(), folder.end())), ignored);
}

WindowSetup WindowSetupOf(const FilesOptions& files) {
    // With the written file on standard output (a "-"), the window's lines go to standard error,
    // so that the output holds the file's bytes alone.
    const bool fileOnOutput =
        files.secondPath && *files.secondPath == platform::StandardOutputPath();
    return {DecodeRulesOf(files), fileOnOutput ? WindowLines::ToError : WindowLines::ToOutput};
}

CommandReport RunMany(BatchDirection direction, const FilesOptions& files, TTermReg& store,
                      ConsoleView& view, bool underFallback, std::ostream& err) {
    // The stored keys are asked for file after file: read once. The store outlives the run (the
    // pointer does not own it).
    const auto runStore = std::make_shared<ReadOnceStore>(
        std::shared_ptr<ITermReg>(std::shared_ptr<ITermReg>(), &store));
    const DecodeRules rules = DecodeRulesOf(files);
    TfmMain window(view, runStore, rules);
    BatchPlan plan(direction, files.paths,
                   files.depth == Depth::Recursive ? Recursion::Recursive : Recursion::TopLevel,
                   files.outputFolder);
    // One password for the whole run, chosen as the window chooses it.
    std::string password = window.ChoosePassword(
        direction == BatchDirection::Encrypt ? PasswordUse::Seal : PasswordUse::Open);
    const platform::WipeOnExit wipePassword(password);
    BatchTally tally;
    {
        TerminalProgress progress(err);
        tally = RunBatch(view, runStore, rules, direction, plan, password, progress, BatchWording(),
                         files.jobs);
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

} // namespace cryptbf::cli
