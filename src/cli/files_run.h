// What encrypt's and decrypt's handlers share: the window set up for their files, and the run of
// many files through the window's logic.
#pragma once

#include "app/batch_run.h"
#include "app/main_form.h"
#include "cli/commands.h"
#include "cli/console_view.h"
#include "cli/files_grammar.h"
#include "cli/window_run.h"
#include "keys/registry_key_store.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace cryptbf::cli {

CommandReport FromOutcome(CommandOutcome outcome);

std::string_view OrDefault(const std::optional<std::string>& path, std::string_view fallback);

// The folder the one output goes into, when the command line named one to make ("out/"). One
// that cannot be made shows as the window's failed write.
void MakeOutputFolder(const FilesOptions& files);

// The window's rules and where its lines go, for the files given.
WindowSetup WindowSetupOf(const FilesOptions& files);

CommandReport RunMany(BatchDirection direction, const FilesOptions& files, TTermReg& store,
                      ConsoleView& view, bool underFallback, std::ostream& err);

} // namespace cryptbf::cli
