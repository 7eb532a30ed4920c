#include "cli/file_lists.h"

#include "cli/batch_lines.h"
#include "cli/command_options.h"
#include "cli/translation.h"
#include "cli/usage_error.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

namespace cryptbf::cli {

std::shared_ptr<bool> AddRecursiveFlag(CLI::App& command) {
    auto recursive = std::make_shared<bool>(false);
    command.add_flag("-r,--recursive", *recursive,
                     Tr("Take the *.Key files in sub-folders of a folder as well"));
    return recursive;
}

CLI::Option* AddJobsOption(CLI::App& command, FileListOptions& bound) {
    bound.jobs = std::max(1U, std::thread::hardware_concurrency());
    return command
        .add_option("--jobs", bound.jobs,
                    Tr("Work on N files at once (default: the number of processors); the lines "
                       "come in the order of the files whatever N is"))
        ->type_name("N");
}

void CheckJobs(const FileListOptions& files) {
    if (files.jobs == 0) {
        throw UsageError(Tr("--jobs needs a number of at least 1"), SeeHelp());
    }
}

BatchPlan ProtectedFilesOf(const FileListOptions& files) {
    return BatchPlan(BatchDirection::Decrypt, files.paths,
                     files.depth == Depth::Recursive ? Recursion::Recursive : Recursion::TopLevel,
                     std::nullopt, PlannedOutputs::None);
}

std::optional<std::string> ListingLine(const BatchItem& item) {
    if (const auto event = ListingEvent(item)) {
        return BatchWording().Line({*event, item.source, {}, item.unlistable, nullptr});
    }
    return std::nullopt;
}

unsigned Workers(const FileListOptions& files) {
    const bool folders =
        std::any_of(files.paths.begin(), files.paths.end(), [](const std::string& path) {
            std::error_code ignored;
            return std::filesystem::is_directory(
                std::filesystem::path(std::u8string(path.begin(), path.end())), ignored);
        });
    if (folders) {
        return files.jobs;
    }
    return static_cast<unsigned>(
        std::min<std::size_t>(files.jobs, std::max<std::size_t>(files.paths.size(), 1)));
}

} // namespace cryptbf::cli
