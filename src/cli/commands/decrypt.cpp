/*
 * Decrypts by driving the window's own logic: the command fills the two path boxes and presses the
 * decode button, and the outcome of that click becomes the report. A run over many files branches
 * off before the boxes are set and goes to RunMany.
 */
#include "app/form_layout.h"
#include "app/main_form.h"
#include "cli/commands/command_rows.h"
#include "cli/console_view.h"
#include "cli/files_grammar.h"
#include "cli/files_run.h"
#include "cli/translation.h"
#include "cli/window_run.h"

namespace cryptbf::cli {

namespace {

Completion DecryptGrammar(CLI::App& command, Invocation& bound) {
    return FilesGrammar(BatchDirection::Decrypt, command, bound);
}

CommandReport RunDecryptCommand(const Invocation& invocation, const CommandContext& context) {
    const auto& files = invocation.OptionsOf<FilesOptions>();
    return ThroughWindow(
        WindowSetupOf(files), context, [&](TTermReg& store, TfmMain& window, ConsoleView& view) {
            if (files.manyFiles) {
                return RunMany(BatchDirection::Decrypt, files, store, view, false,
                               context.streams.err);
            }
            // The first path goes into edtTrgFile and the second into edtSrcFile, the reverse of
            // encrypt: each box keeps its sealing role, so decoding reads the target box's file
            // and writes the source box's.
            view.SetBox(Box::edtTrgFile, OrDefault(files.firstPath, form::DefaultProtectedPath));
            view.SetBox(Box::edtSrcFile, OrDefault(files.secondPath, form::DefaultSourcePath));
            MakeOutputFolder(files);
            return FromOutcome(window.btnDecodeClick());
        });
}

} // namespace

const CommandRow DecryptCommand{
    .name = "decrypt",
    .summary =
        [] { return Tr("Open protected files with the password, else with the stored keys"); },
    .grammar = DecryptGrammar,
    .run = RunDecryptCommand};

} // namespace cryptbf::cli
