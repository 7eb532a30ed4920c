// encrypt's and decrypt's grammar: one or two paths as the window takes them, or many files.
#pragma once

#include "app/batch_run.h"
#include "cli/command_line.h"
#include "cli/command_table.h"

namespace CLI {
class App;
} // namespace CLI

namespace cryptbf::cli {

Completion FilesGrammar(BatchDirection direction, CLI::App& command, Invocation& bound);

} // namespace cryptbf::cli
