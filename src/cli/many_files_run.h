// encrypt and decrypt of many files: one run of the window's logic over the files they name.
#pragma once

#include "app/batch_run.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/console_view.h"
#include "keys/registry_key_store.h"

#include <ostream>

namespace cryptbf::cli {

CommandReport RunMany(BatchDirection direction, const Invocation& invocation, TTermReg& store,
                      ConsoleView& view, bool underFallback, std::ostream& err);

} // namespace cryptbf::cli
