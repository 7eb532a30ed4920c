// The files that check and rekey (and the many-file form of encrypt and decrypt) work through:
// -r, --jobs, and the files found as they go.
#pragma once

#include "app/batch_run.h"
#include "cli/command_line.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace cryptbf::cli {

enum class Depth { TopLevel, Recursive };

// The options of a command that works through many files.
struct FileListOptions : CommandOptions {
    // The files (and folders) as given.
    std::vector<std::string> paths;
    Depth depth = Depth::TopLevel;
    // How many are worked on at once.
    unsigned jobs = 1;
};

// check and rekey: -r takes the files of sub-folders too, as for encrypt and decrypt.
std::shared_ptr<bool> AddRecursiveFlag(CLI::App& command);

// --jobs: how many files are worked on at once; the default is the machine's processors.
CLI::Option* AddJobsOption(CLI::App& command, FileListOptions& bound);

// Throws UsageError for --jobs 0.
void CheckJobs(const FileListOptions& files);

// The files that check and rekey take, found as they go: each path as given, a folder's *.Key
// files (with -r, those of its sub-folders too), each file once.
BatchPlan ProtectedFilesOf(const FileListOptions& files);
// The line of an item that is no file to look at (a folder that cannot be listed, a device);
// nullopt for a file.
std::optional<std::string> ListingLine(const BatchItem& item);

// No more workers than files: each is a thread, with its stack. A folder's files are not counted
// before the run.
unsigned Workers(const FileListOptions& files);

} // namespace cryptbf::cli
