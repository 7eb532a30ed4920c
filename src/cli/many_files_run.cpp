#include "cli/many_files_run.h"

#include "app/batch_run.h"
#include "app/main_form.h"
#include "cli/batch_lines.h"
#include "cli/console_view.h"
#include "cli/note_text.h"
#include "cli/progress.h"
#include "cli/translation.h"
#include "cli/window_run.h"
#include "keys/read_once_store.h"
#include "keys/registry_key_store.h"
#include "platform/secure_wipe.h"

#include <memory>

namespace cryptbf::cli {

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

} // namespace cryptbf::cli
