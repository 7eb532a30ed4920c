#include "cli/command_table.h"

#include "app/batch_run.h"
#include "app/form_layout.h"
#include "cli/command_options.h"
#include "cli/path_pair.h"
#include "cli/translation.h"
#include "cli/usage_error.h"
#include "cli/wildcard_paths.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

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

// check and rekey: -r takes the files of sub-folders too, as for encrypt and decrypt.
std::shared_ptr<bool> AddRecursiveFlag(CLI::App& command) {
    auto recursive = std::make_shared<bool>(false);
    command.add_flag("-r,--recursive", *recursive,
                     Tr("Take the *.Key files in sub-folders of a folder as well"));
    return recursive;
}

// --jobs: how many files are worked on at once; the default is the machine's processors.
CLI::Option* AddJobsOption(CLI::App& command, Invocation& bound) {
    bound.jobs = std::max(1U, std::thread::hardware_concurrency());
    return command
        .add_option("--jobs", bound.jobs,
                    Tr("Work on N files at once (default: the number of processors); the lines "
                       "come in the order of the files whatever N is"))
        ->type_name("N");
}

void CheckJobs(const Invocation& invocation) {
    if (invocation.jobs == 0) {
        throw UsageError(Tr("--jobs needs a number of at least 1"), SeeHelp());
    }
}

struct ManyFileOptions {
    bool each = false;
    bool recursive = false;
    std::string outputFolder;
};

void AddManyFileOptions(CLI::App& command, ManyFileOptions& options, std::string_view written,
                        Invocation& bound) {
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

// encrypt and decrypt: one or two paths as the window takes them, or many files.
Completion FilesGrammar(BatchDirection direction, CLI::App& command, Invocation& bound) {
    const bool encrypting = direction == BatchDirection::Encrypt;
    const PasswordOptions password(
        command, bound.password,
        NewPasswordWords(encrypting ? PasswordNeed::Sealing : PasswordNeed::Optional));
    if (encrypting) {
        AddFallbackPasswordFlag(command, bound.fallbackPassword, password);
    } else {
        command.add_flag("--salvage", bound.salvage,
                         Tr("Open a protected file that was cut short (its envelope is not whole "
                            "blocks) as far as its whole blocks go, and say so; without it such a "
                            "file is refused"));
    }
    command.add_option("PATHS", bound.paths, PathsHelp(direction))->type_name("PATH");
    auto many = std::make_shared<ManyFileOptions>();
    AddManyFileOptions(command, *many, encrypting ? "NAME.Key" : "NAME.ini", bound);
    command.footer(
        Tr("Many files end with a summary line on standard error; exit status 1 when any "
           "file failed."));
    return [direction, password, many](Invocation& invocation) {
        invocation.depth = many->recursive ? Depth::Recursive : Depth::TopLevel;
        if (!many->outputFolder.empty()) {
            invocation.outputFolder = many->outputFolder;
        }
        invocation.password.source = password.Chosen();
        CheckFallbackPasswordAlone(invocation.fallbackPassword, invocation.password.source);
        CheckJobs(invocation);
        auto& paths = invocation.paths;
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
            invocation.manyFiles = true;
            return;
        }
        // No path at all: the window's default boxes.
        if (!paths.empty()) {
            const PathPair pair = CompletePathPair(direction, paths);
            invocation.firstPath = StandardStreamFor(pair.input, Stream::Input, invocation);
            invocation.secondPath = StandardStreamFor(pair.output, Stream::Output, invocation);
            invocation.outputFolder = pair.folderToMake;
            paths.clear();
        }
    };
}

Completion EncryptGrammar(CLI::App& command, Invocation& bound) {
    return FilesGrammar(BatchDirection::Encrypt, command, bound);
}

Completion DecryptGrammar(CLI::App& command, Invocation& bound) {
    return FilesGrammar(BatchDirection::Decrypt, command, bound);
}

Completion ViewGrammar(CLI::App& command, Invocation& bound) {
    const PasswordOptions password(command, bound.password,
                                   NewPasswordWords(PasswordNeed::Optional));
    auto path = std::make_shared<std::string>();
    command.add_option("PROTECTED", *path, Tr("Protected file to open"))
        ->type_name("PATH")
        ->required();
    command.add_flag("--utf8", bound.utf8,
                     Tr("Print the text converted to UTF-8 from its code page (UTF-8 after a "
                        "byte-order mark, else the system's), as a UTF-8 terminal or git's diff "
                        "shows it; without it the text's bytes are printed as they are"));
    auto encoding = std::make_shared<std::string>();
    AddEncodingOption(command, *encoding);
    command.footer(Tr("Keys tried: the password (without one: the stored server password, else the "
                      "fallback password), then the stored server password, then the terminal key. "
                      "--encoding converts to UTF-8 as --utf8 does, from the code page it names."));
    return [password, path, encoding](Invocation& invocation) {
        invocation.password.source = password.Chosen();
        invocation.firstPath = StandardStreamFor(*path, Stream::Input, invocation);
        ApplyEncoding(*encoding, invocation);
        invocation.utf8 = invocation.utf8 || invocation.encoding.has_value();
    };
}

Completion EditGrammar(CLI::App& command, Invocation& bound) {
    const PasswordOptions password(command, bound.password,
                                   NewPasswordWords(PasswordNeed::Optional));
    auto path = std::make_shared<std::string>();
    command.add_option("PROTECTED", *path, Tr("Protected file to edit"))
        ->type_name("PATH")
        ->required();
    command.footer(
        Tr("The text is sealed again under the key that opened the file, only when it was "
           "changed. The plain text lives meanwhile in an owner-only temporary file that is "
           "wiped and removed on every path, Ctrl-C included (exit status 130)."));
    return [password, path](Invocation& invocation) {
        invocation.password.source = password.Chosen();
        invocation.firstPath = *path;
    };
}

Completion CheckGrammar(CLI::App& command, Invocation& bound) {
    const PasswordOptions password(command, bound.password,
                                   NewPasswordWords(PasswordNeed::Optional));
    command.add_option("FILES", bound.paths, Tr("Files to check; a folder gives its *.Key files"))
        ->type_name("PATH")
        ->required();
    auto recursive = AddRecursiveFlag(command);
    AddJobsOption(command, bound);
    auto json = std::make_shared<bool>(false);
    command.add_flag("--json", *json,
                     Tr("Print a JSON array of {\"file\", \"protected\", \"opened_by\"} objects"));
    command.add_flag(
        "--require-protected", bound.requireProtected,
        Tr("Only ask whether each file is protected (tries no key): one line on standard "
           "error per file that is not, and exit status 1 when any is not"));
    command.footer(Tr("opened_by: \"password\", \"server\", \"terminal\", \"fallback\" or null. "
                      "Exit status 0 when every file is plain or opens, 1 otherwise. No terminal "
                      "password is created."));
    return [password, json, recursive](Invocation& invocation) {
        invocation.password.source = password.Chosen();
        invocation.depth = *recursive ? Depth::Recursive : Depth::TopLevel;
        ExpandWildcards(invocation.paths);
        CheckJobs(invocation);
        for (std::string& path : invocation.paths) {
            path = StandardStreamFor(path, Stream::Input, invocation);
        }
        invocation.format = *json ? OutputFormat::Json : OutputFormat::Text;
        if (invocation.requireProtected &&
            (*json || invocation.password.source != PasswordSource::None)) {
            throw UsageError(Tr("--require-protected tries no key and prints no JSON"),
                             Tr("leave out --json and the password option"));
        }
    };
}

Completion RekeyGrammar(CLI::App& command, Invocation& bound) {
    const PasswordOptions password(command, bound.password, NewPasswordWords(PasswordNeed::Asked));
    AddFallbackPasswordFlag(command, bound.fallbackPassword, password);
    const PasswordOptions oldPassword(command, bound.oldPassword, OldPasswordWords());
    command
        .add_option("FILES", bound.paths,
                    Tr("Protected files to re-seal; a folder gives its *.Key files"))
        ->type_name("PATH")
        ->required();
    auto recursive = AddRecursiveFlag(command);
    AddJobsOption(command, bound);
    command.footer(Tr("Each file is opened with the old password when one is given, else with the "
                      "stored server password, the terminal key or the fallback password. A file "
                      "already under the new password is left as it is. The new password is "
                      "asked for twice on the terminal (--ask, or no password option)."));
    return [password, oldPassword, recursive](Invocation& invocation) {
        invocation.password.source = password.Chosen();
        CheckFallbackPasswordAlone(invocation.fallbackPassword, invocation.password.source);
        invocation.depth = *recursive ? Depth::Recursive : Depth::TopLevel;
        ExpandWildcards(invocation.paths);
        CheckJobs(invocation);
        invocation.oldPassword.source = oldPassword.Chosen();
        if (invocation.password.source == PasswordSource::Stdin &&
            invocation.oldPassword.source == PasswordSource::Stdin) {
            throw UsageError(
                Tr("the old and the new password cannot both come from standard input"),
                Tr("give one of them with a file, a variable or the terminal"));
        }
    };
}

Completion MergeGrammar(CLI::App& command, Invocation& bound) {
    const PasswordOptions password(command, bound.password,
                                   NewPasswordWords(PasswordNeed::Optional));
    auto files = std::make_shared<std::array<std::string, 3>>();
    command.add_option("BASE", (*files)[0], Tr("The common ancestor (git's %O)"))
        ->type_name("PATH")
        ->required();
    command
        .add_option("OURS", (*files)[1],
                    Tr("Our version, which receives the result, sealed (git's %A)"))
        ->type_name("PATH")
        ->required();
    command.add_option("THEIRS", (*files)[2], Tr("Their version (git's %B)"))
        ->type_name("PATH")
        ->required();
    command.footer(
        Tr("The three are opened with the password, else with the stored keys, and merged key by "
           "key; the result is sealed into OURS under the key that opened it. Exit status 0 when "
           "they merged cleanly; 1 when they conflict (the conflicts are marked in the sealed "
           "text, for 'cryptbf edit') or a file cannot be opened."));
    return [password, files](Invocation& invocation) {
        invocation.password.source = password.Chosen();
        invocation.paths.assign(files->begin(), files->end());
    };
}

// get and set: the file, then the section ("" for the keys before the first one) and the key,
// as the terminals name them.
std::shared_ptr<std::string> AddValueArguments(CLI::App& command, Invocation& bound) {
    auto file = std::make_shared<std::string>();
    command.add_option("FILE", *file, Tr("The INI file, protected or plain"))
        ->type_name("PATH")
        ->required();
    command
        .add_option("SECTION", bound.section,
                    Tr("The section (\"\" for the keys before the first section)"))
        ->type_name("NAME")
        ->required();
    command.add_option("KEY", bound.key, Tr("The key"))->type_name("NAME")->required();
    return file;
}

Completion GetGrammar(CLI::App& command, Invocation& bound) {
    const PasswordOptions password(command, bound.password,
                                   NewPasswordWords(PasswordNeed::Optional));
    auto file = AddValueArguments(command, bound);
    auto encoding = std::make_shared<std::string>();
    AddEncodingOption(command, *encoding);
    command.footer(
        Tr("Names are matched as the Windows profile functions match them: ASCII letter case "
           "ignored, blanks around names trimmed, the first section and the first key of a "
           "name win. Exit status 0 when found, 1 when there is no such section or key."));
    return [password, file, encoding](Invocation& invocation) {
        invocation.password.source = password.Chosen();
        invocation.firstPath = *file;
        ApplyEncoding(*encoding, invocation);
    };
}

// set's value: from exactly one of a file, standard input or a variable.
class ValueOptions {
public:
    explicit ValueOptions(CLI::App& command) : words_(std::make_shared<Words>()) {
        const std::string group = Tr("Value (exactly one; never on the command line)");
        file_ =
            command
                .add_option("--value-file", words_->file, Tr("Read the value from FILE (one line)"))
                ->type_name("FILE")
                ->group(group);
        stdin_ = command.add_flag("--value-stdin")
                     ->description(Tr("Read the value from standard input (one line)"))
                     ->group(group);
        env_ = command
                   .add_option("--value-env", words_->env,
                               Tr("Take the value from the environment variable NAME"))
                   ->type_name("NAME")
                   ->group(group);
    }

    // Throws UsageError unless exactly one was given.
    ValueOption Chosen() const {
        if (file_->count() + stdin_->count() + env_->count() != 1) {
            throw UsageError(Tr("'set' takes the value from exactly one of --value-file FILE, "
                                "--value-stdin or --value-env NAME"),
                             SeeHelp());
        }
        if (file_->count() > 0) {
            return {ValueSource::File, words_->file};
        }
        if (env_->count() > 0) {
            return {ValueSource::Env, words_->env};
        }
        return {ValueSource::Stdin, {}};
    }

private:
    struct Words {
        std::string file;
        std::string env;
    };
    std::shared_ptr<Words> words_;
    CLI::Option* file_ = nullptr;
    CLI::Option* stdin_ = nullptr;
    CLI::Option* env_ = nullptr;
};

Completion SetGrammar(CLI::App& command, Invocation& bound) {
    const PasswordOptions password(command, bound.password,
                                   NewPasswordWords(PasswordNeed::Optional));
    auto file = AddValueArguments(command, bound);
    const ValueOptions value(command);
    auto encoding = std::make_shared<std::string>();
    AddEncodingOption(command, *encoding);
    command.footer(
        Tr("A protected file is sealed again under the key that opened it; a plain file stays "
           "plain. Exit status 0 when the value is in place, 1 when the file could not be "
           "opened or written."));
    return [password, file, value, encoding](Invocation& invocation) {
        invocation.password.source = password.Chosen();
        invocation.firstPath = *file;
        ApplyEncoding(*encoding, invocation);
        invocation.value = value.Chosen();
        if (invocation.value->source == ValueSource::Stdin &&
            invocation.password.source == PasswordSource::Stdin) {
            throw UsageError(Tr("the value and the password cannot both come from standard input"),
                             Tr("give the password with --password-file, --password-env or --ask"));
        }
    };
}

Completion PasswordSetGrammar(CLI::App& command, Invocation& bound) {
    const PasswordOptions password(command, bound.password,
                                   NewPasswordWords(PasswordNeed::Required));
    return [password](Invocation& invocation) {
        invocation.password.source = password.Chosen();
        // Without a password the window's Save would delete the stored one: not what "set" says.
        if (invocation.password.source == PasswordSource::None) {
            throw UsageError(
                Tr("'password set' needs the password to store"),
                Format(Tr("give {0}; 'cryptbf password delete' deletes it"), {password.Every()}));
        }
    };
}

Completion PasswordVerifyGrammar(CLI::App& command, Invocation& bound) {
    const PasswordOptions password(command, bound.password,
                                   NewPasswordWords(PasswordNeed::Required));
    return [password](Invocation& invocation) {
        invocation.password.source = password.Chosen();
        if (invocation.password.source == PasswordSource::None) {
            throw UsageError(Tr("'password verify' needs the password to compare"),
                             Format(Tr("give {0}"), {password.Every()}));
        }
    };
}

// A group (no handler) only holds the commands named after it.
const std::array Commands{
    CommandRow{.name = "encrypt",
               .summary = [] { return Tr("Seal plain text files under the password"); },
               .grammar = EncryptGrammar,
               .run = RunEncryptCommand,
               .purpose = PasswordPurpose::Sealing},
    CommandRow{
        .name = "decrypt",
        .summary =
            [] { return Tr("Open protected files with the password, else with the stored keys"); },
        .grammar = DecryptGrammar,
        .run = RunDecryptCommand},
    CommandRow{.name = "view",
               .summary =
                   [] {
                       return Tr(
                           "Print the plain text of a protected file; nothing is written to disk");
                   },
               .grammar = ViewGrammar,
               .run = RunViewCommand},
    CommandRow{
        .name = "edit",
        .summary =
            [] {
                return Tr(
                    "Edit the plain text of a protected file in $VISUAL or $EDITOR (else vi)");
            },
        .grammar = EditGrammar,
        .run = RunEditCommand},
    CommandRow{.name = "check",
               .summary =
                   [] {
                       return Tr("Say whether each file is protected and which key opens it (never "
                                 "prints text)");
                   },
               .grammar = CheckGrammar,
               .run = RunCheckCommand},
    CommandRow{
        .name = "rekey",
        .summary =
            [] {
                return Tr("Seal protected files again under a new password (given as for encrypt)");
            },
        .grammar = RekeyGrammar,
        .run = RunRekeyCommand,
        .purpose = PasswordPurpose::Replacing},
    CommandRow{.name = "merge",
               .summary =
                   [] {
                       return Tr("Merge three versions of a protected INI file into the second "
                                 "(git's merge driver)");
                   },
               .grammar = MergeGrammar,
               .run = RunMergeCommand},
    CommandRow{.name = "get",
               .summary = [] { return Tr("Print one value of a protected (or plain) INI file"); },
               .grammar = GetGrammar,
               .run = RunGetCommand,
               .quietKeepsOutput = true},
    CommandRow{.name = "set",
               .summary =
                   [] {
                       return Tr("Change or add one value of a protected (or plain) INI file; "
                                 "every other byte stays");
                   },
               .grammar = SetGrammar,
               .run = RunSetCommand},
    CommandRow{.name = "password",
               .summary = [] { return Tr("Manage the stored server password"); }},
    CommandRow{.name = "password set",
               .summary = [] { return Tr("Store the server password"); },
               .grammar = PasswordSetGrammar,
               .run = RunPasswordSetCommand,
               .purpose = PasswordPurpose::Replacing},
    CommandRow{.name = "password delete",
               .summary = [] { return Tr("Delete the stored server password"); },
               .run = RunPasswordDeleteCommand},
    CommandRow{.name = "password status",
               .summary =
                   [] {
                       return Tr("Say whether a server password is stored (never prints it): exit "
                                 "status 0 when one is, 1 when none is");
                   },
               .run = RunPasswordStatusCommand},
    CommandRow{.name = "password verify",
               .summary =
                   [] {
                       return Tr("Exit 0 when the given password is the stored server password "
                                 "(prints neither)");
                   },
               .grammar = PasswordVerifyGrammar,
               .run = RunPasswordVerifyCommand},
};

} // namespace

std::span<const CommandRow> CommandTable() {
    return Commands;
}

} // namespace cryptbf::cli
