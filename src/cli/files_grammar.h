// encrypt's and decrypt's grammar: one or two paths as the window takes them, or many files.
#pragma once

#include "app/batch_run.h"
#include "cli/command_line.h"
#include "cli/command_table.h"
#include "cli/file_lists.h"

#include <optional>
#include <string>

namespace CLI {
class App;
} // namespace CLI

namespace cryptbf::cli {

// encrypt's and decrypt's options: the paths (FileListOptions) as given, and what they came to.
struct FilesOptions final : FileListOptions {
    // One or two paths, as given; empty when left out (the window's default path then applies).
    std::optional<std::string> firstPath;
    std::optional<std::string> secondPath;
    // The many-file form (paths), not the one- or two-path form.
    bool manyFiles = false;
    // Many files: --out-dir. One or two paths: a folder given as "out/", made when missing.
    std::optional<std::string> outputFolder;
    // encrypt: seal under the built-in fallback password, asked for by name (it is never used for
    // sealing unasked: every installation knows it).
    bool fallbackPassword = false;
    // decrypt: a protected file that was cut short is opened as far as its whole blocks go.
    bool salvage = false;
};

Completion FilesGrammar(BatchDirection direction, CLI::App& command, Invocation& bound);

} // namespace cryptbf::cli
