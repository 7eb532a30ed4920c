#include "cli/files_grammar.h"

#include "app/form_layout.h"
#include "cli/command_options.h"
#include "cli/file_lists.h"
#include "cli/path_pair.h"
#include "cli/translation.h"
#include "cli/usage_error.h"
#include "cli/wildcard_paths.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <system_error>

namespace cryptbf::cli {

namespace {

// The one- and two-path forms keep their meaning (SOURCE [PROTECTED], the second may be a folder
// to write into); anything they cannot express is the many-file form. Two plain files without an
// option stay the two-path form.
bool IsManyFileForm(const std::vector<std::string>& paths, bool manyFileOption) {
    if (manyFileOption || paths.size() > 2) {
        return true;
    }
    std::error_code error;
    return !paths.empty() &&
           std::filesystem::is_directory(
               std::filesystem::path(std::u8string(paths[0].begin(), paths[0].end())), error);
}

// The window's boxes, which only a command without paths takes.
std::string WindowDefaults(std::string_view read, std::string_view written) {
    return Format(Tr("the window's {0} and {1}"), {read, written});
}

std::string PathsHelp(BatchDirection direction) {
    if (direction == BatchDirection::Encrypt) {
        return Format(Tr("SOURCE [PROTECTED]: the plain file to read and the protected file "
                         "to write (default: NAME.Key beside NAME.ext; a folder: into it). "
                         "Without paths: {0}.\nMany files (more than two paths, a folder, "
                         "--each, --recursive or --out-dir): each source NAME.ext is sealed "
                         "to NAME.Key; a folder gives its *.ini files; sources already "
                         "protected are skipped"),
                      {WindowDefaults(form::DefaultSourcePath, form::DefaultProtectedPath)});
    }
    return Format(Tr("PROTECTED [OUTPUT]: the protected file to read and the plain file "
                     "to write (default: NAME.ini beside NAME.ext; a folder: into it). "
                     "Without paths: {0}.\nMany files (more than two paths, a folder, "
                     "--each, --recursive or --out-dir): each NAME.ext is opened to "
                     "NAME.ini; a folder gives its *.Key files"),
                  {WindowDefaults(form::DefaultProtectedPath, form::DefaultSourcePath)});
}

struct ManyFileOptions {
    bool each = false;
    bool recursive = false;
    std::string outputFolder;
};

void AddManyFileOptions(CLI::App& command, ManyFileOptions& options, std::string_view written,
                        FilesOptions& bound) {
    const std::string group = Tr("Many files");
    command
        .add_flag("--each", options.each,
                  Tr("Treat every path as a source of its own, even one or two"))
        ->group(group);
    command
        .add_flag("-r,--recursive", options.recursive, Tr("Take the files in sub-folders as well"))
        ->group(group);
    command
        .add_option("--out-dir", options.outputFolder,
                    Format(Tr("Write each {0} into DIR instead of next to its source"), {written}))
        ->type_name("DIR")
        ->group(group);
    AddJobsOption(command, bound)->group(group);
}

} // namespace

// encrypt and decrypt: one or two paths as the window takes them, or many files.
Completion FilesGrammar(BatchDirection direction, CLI::App& command, Invocation& bound) {
    const bool encrypting = direction == BatchDirection::Encrypt;
    auto files = std::make_shared<FilesOptions>();
    const PasswordOptions password(
        command, bound.password,
        NewPasswordWords(encrypting ? PasswordNeed::Sealing : PasswordNeed::Optional));
    if (encrypting) {
        AddFallbackPasswordFlag(command, files->fallbackPassword, password);
    } else {
        command.add_flag("--salvage", files->salvage,
                         Tr("Open a protected file that was cut short (its envelope is not whole "
                            "blocks) as far as its whole blocks go, and say so; without it such a "
                            "file is refused"));
    }
    command.add_option("PATHS", files->paths, PathsHelp(direction))->type_name("PATH");
    auto many = std::make_shared<ManyFileOptions>();
    AddManyFileOptions(command, *many, encrypting ? "NAME.Key" : "NAME.ini", *files);
    command.footer(
        Tr("Many files end with a summary line on standard error; exit status 1 when any "
           "file failed."));
    return [direction, password, many, files](Invocation& invocation) {
        invocation.options = files;
        files->depth = many->recursive ? Depth::Recursive : Depth::TopLevel;
        if (!many->outputFolder.empty()) {
            files->outputFolder = many->outputFolder;
        }
        invocation.password.source = password.Chosen();
        CheckFallbackPasswordAlone(files->fallbackPassword, invocation.password.source);
        CheckJobs(*files);
        auto& paths = files->paths;
        // A wildcard names files to take each on its own, however many it matches: never a
        // source and the protected file to write.
        const bool manyFileOption = ExpandWildcards(paths) == WildcardsSeen::Some || many->each ||
                                    many->recursive || !many->outputFolder.empty();
        if (IsManyFileForm(paths, manyFileOption)) {
            if (paths.empty()) {
                throw UsageError(direction == BatchDirection::Encrypt
                                     ? Tr("give the files or folders to encrypt")
                                     : Tr("give the files or folders to decrypt"),
                                 SeeHelp());
            }
            files->manyFiles = true;
            return;
        }
        // No path at all: the window's default boxes.
        if (!paths.empty()) {
            const PathPair pair = CompletePathPair(direction, paths);
            files->firstPath = StandardStreamFor(pair.input, Stream::Input, invocation);
            files->secondPath = StandardStreamFor(pair.output, Stream::Output, invocation);
            files->outputFolder = pair.folderToMake;
            paths.clear();
        }
    };
}

} // namespace cryptbf::cli
