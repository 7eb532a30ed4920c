#include "cli/command_line.h"

#include "app/form_layout.h"
#include "cli/path_pair.h"
#include "cli/translation.h"
#include "cli/usage_error.h"
#include "platform/standard_streams.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

namespace cryptbf::cli {

namespace {

constexpr std::string_view kPasswordOptions =
    "--password-file FILE, --password-stdin, --password-env NAME or --ask";

constexpr std::string_view kOldPasswordOptions =
    "--old-password-file FILE, --old-password-stdin, --old-password-env NAME or --ask-old";

std::string SeeHelp() {
    return Tr("run 'cryptbf --help' or 'cryptbf COMMAND --help'");
}

enum class Stream { Input, Output };

// "-" as a path: standard input where a file is read, standard output where one is written.
std::string StandardStreamFor(const std::string& path, Stream stream,
                              const Invocation& invocation) {
    if (path != "-") {
        return path;
    }
    if (stream == Stream::Input && invocation.password.source == PasswordSource::Stdin) {
        throw UsageError(Tr("'-' and --password-stdin both read standard input"),
                         Tr("give the password another way, or the file by its path"));
    }
    return stream == Stream::Input ? platform::StandardInputPath() : platform::StandardOutputPath();
}

struct PasswordFlags {
    CLI::Option* file = nullptr;
    CLI::Option* stdinFlag = nullptr;
    CLI::Option* env = nullptr;
    CLI::Option* ask = nullptr;
};

enum class PasswordNeed { Optional, Required };

PasswordFlags AddPasswordOptions(CLI::App& command, PasswordOption& password, PasswordNeed need) {
    PasswordFlags flags;
    const std::string group =
        need == PasswordNeed::Required
            ? Tr("Password (exactly one)")
            : Tr("Password (at most one; without one: the stored server password, else the "
                 "built-in fallback password)");
    flags.file = command
                     .add_option("--password-file", password.argument,
                                 Tr("Read the password from the first line of FILE"))
                     ->type_name("FILE")
                     ->group(group);
    flags.stdinFlag =
        command.add_flag("--password-stdin")
            ->description(Tr("Read the password from the first line of standard input"))
            ->group(group);
    flags.env = command
                    .add_option("--password-env", password.argument,
                                Tr("Take the password from the environment variable NAME"))
                    ->type_name("NAME")
                    ->group(group);
    flags.ask = command.add_flag("--ask")
                    ->description(Tr("Ask for the password on the terminal, without echo"))
                    ->group(group);
    return flags;
}

// rekey's password the files are sealed under now, given as the new one is.
PasswordFlags AddOldPasswordOptions(CLI::App& command, PasswordOption& password) {
    PasswordFlags flags;
    const std::string group = Tr("Old password (at most one; tried before the stored keys)");
    flags.file = command
                     .add_option("--old-password-file", password.argument,
                                 Tr("Read the old password from the first line of FILE"))
                     ->type_name("FILE")
                     ->group(group);
    flags.stdinFlag =
        command.add_flag("--old-password-stdin")
            ->description(Tr("Read the old password from the first line of standard input"))
            ->group(group);
    flags.env = command
                    .add_option("--old-password-env", password.argument,
                                Tr("Take the old password from the environment variable NAME"))
                    ->type_name("NAME")
                    ->group(group);
    flags.ask = command.add_flag("--ask-old")
                    ->description(Tr("Ask for the old password on the terminal, without echo"))
                    ->group(group);
    return flags;
}

enum class PasswordKind { New, Old };

// At most one source; CLI11's own "excludes" would name just two of them.
PasswordSource ChosenSource(const PasswordFlags& flags, PasswordKind kind = PasswordKind::New) {
    const std::array<std::pair<CLI::Option*, PasswordSource>, 4> sources{{
        {flags.file, PasswordSource::File},
        {flags.stdinFlag, PasswordSource::Stdin},
        {flags.env, PasswordSource::Env},
        {flags.ask, PasswordSource::Ask},
    }};
    PasswordSource chosen = PasswordSource::None;
    std::size_t given = 0;
    for (const auto& [option, source] : sources) {
        given += option->count();
        if (option->count() > 0) {
            chosen = source;
        }
    }
    if (given > 1) {
        if (kind == PasswordKind::Old) {
            throw UsageError(Tr("give at most one old password option"),
                             Format(Tr("choose one of {0}"), {kOldPasswordOptions}));
        }
        throw UsageError(Tr("give at most one password option"),
                         Format(Tr("choose one of {0}"), {kPasswordOptions}));
    }
    return chosen;
}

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

} // namespace

std::variant<Invocation, Information> ParseCommandLine(std::span<const char* const> arguments) {
    Invocation invocation;
    CLI::App app{Tr("Protects configuration text files under a password."), "cryptbf"};
    // CLI11's own words in the help, in the user's language as well.
    const auto& formatter = app.get_formatter();
    formatter->label("Usage", Tr("Usage"));
    formatter->label("OPTIONS", Tr("OPTIONS"));
    formatter->label("SUBCOMMAND", Tr("SUBCOMMAND"));
    formatter->label("SUBCOMMANDS", Tr("SUBCOMMANDS"));
    formatter->label("REQUIRED", Tr("REQUIRED"));
    formatter->label("Positionals", Tr("Positionals"));
    app.option_defaults()->group(Tr("Options"));
    app.set_version_flag("--version", std::string("cryptbf ") + CRYPTBF_VERSION,
                         Tr("Print the version and exit"));
    app.set_help_flag("-h,--help", Tr("Print this help and exit"));
    // Commands and stray arguments are checked below, with messages that name them.
    app.require_subcommand(0, 1);
    app.allow_extras();
    app.fallthrough();
    app.footer(
        Tr("Exit status: 0 when the file was written (or the password stored or deleted, or "
           "one is stored),\n1 when the command failed (in a run of many files: when any file "
           "failed; 'password status': when none is stored),\n2 for wrong usage or bad input, "
           "130 when interrupted."));
    std::string logFile;
    auto* log =
        app.add_option("--log", logFile, Tr("Write diagnostics to FILE"))->type_name("FILE");
    app.add_flag(
        "-q,--quiet", invocation.quiet,
        Tr("Print no lines on standard output; errors, warnings and notes stay on standard "
           "error, and what view, get and check --json print stays"));

    std::vector<std::string> encryptPaths;
    std::vector<std::string> decryptPaths;
    bool each = false;
    bool recursive = false;
    std::string outputFolder;
    const auto addManyFileOptions = [&](CLI::App& command, std::string_view written) {
        const std::string group = Tr("Many files");
        command
            .add_flag("--each", each,
                      Tr("Treat every path as a source of its own, even one or two"))
            ->group(group);
        command.add_flag("-r,--recursive", recursive, Tr("Take the files in sub-folders as well"))
            ->group(group);
        command
            .add_option(
                "--out-dir", outputFolder,
                Format(Tr("Write each {0} into DIR instead of next to its source"), {written}))
            ->type_name("DIR")
            ->group(group);
    };

    auto& encrypt = *app.add_subcommand("encrypt", Tr("Seal plain text files under the password"));
    const auto encryptFlags =
        AddPasswordOptions(encrypt, invocation.password, PasswordNeed::Optional);
    encrypt
        .add_option("PATHS", encryptPaths,
                    Format(Tr("SOURCE [PROTECTED]: the plain file to read and the protected file "
                              "to write (default: NAME.Key beside NAME.ext; a folder: into it). "
                              "Without paths: {0}.\nMany files (more than two paths, a folder, "
                              "--each, --recursive or --out-dir): each source NAME.ext is sealed "
                              "to NAME.Key; a folder gives its *.ini files; sources already "
                              "protected are skipped"),
                           {WindowDefaults(form::DefaultSourcePath, form::DefaultProtectedPath)}))
        ->type_name("PATH");
    addManyFileOptions(encrypt, "NAME.Key");
    encrypt.footer(
        Tr("Many files end with a summary line on standard error; exit status 1 when any "
           "file failed."));

    auto& decrypt = *app.add_subcommand(
        "decrypt", Tr("Open protected files with the password, else with the stored keys"));
    const auto decryptFlags =
        AddPasswordOptions(decrypt, invocation.password, PasswordNeed::Optional);
    decrypt
        .add_option("PATHS", decryptPaths,
                    Format(Tr("PROTECTED [OUTPUT]: the protected file to read and the plain file "
                              "to write (default: NAME.ini beside NAME.ext; a folder: into it). "
                              "Without paths: {0}.\nMany files (more than two paths, a folder, "
                              "--each, --recursive or --out-dir): each NAME.ext is opened to "
                              "NAME.ini; a folder gives its *.Key files"),
                           {WindowDefaults(form::DefaultProtectedPath, form::DefaultSourcePath)}))
        ->type_name("PATH");
    addManyFileOptions(decrypt, "NAME.ini");
    decrypt.footer(
        Tr("Many files end with a summary line on standard error; exit status 1 when any "
           "file failed."));

    std::string viewed;
    auto& view = *app.add_subcommand(
        "view", Tr("Print the plain text of a protected file; nothing is written to disk"));
    const auto viewFlags = AddPasswordOptions(view, invocation.password, PasswordNeed::Optional);
    view.add_option("PROTECTED", viewed, Tr("Protected file to open"))
        ->type_name("PATH")
        ->required();
    view.footer(Tr("Keys tried: the password (without one: the stored server password, else the "
                   "fallback password), then the stored server password, then the terminal key."));

    std::string edited;
    auto& edit = *app.add_subcommand(
        "edit", Tr("Edit the plain text of a protected file in $VISUAL or $EDITOR (else vi)"));
    const auto editFlags = AddPasswordOptions(edit, invocation.password, PasswordNeed::Optional);
    edit.add_option("PROTECTED", edited, Tr("Protected file to edit"))
        ->type_name("PATH")
        ->required();
    edit.footer(
        Tr("The text is sealed again under the key that opened the file, only when it was "
           "changed. The plain text lives meanwhile in an owner-only temporary file that is "
           "wiped and removed on every path, Ctrl-C included (exit status 130)."));

    std::vector<std::string> checked;
    bool json = false;
    auto& check = *app.add_subcommand(
        "check",
        Tr("Say whether each file is protected and which key opens it (never prints text)"));
    const auto checkFlags = AddPasswordOptions(check, invocation.password, PasswordNeed::Optional);
    check.add_option("FILES", checked, Tr("Files to check"))->type_name("PATH")->required();
    check.add_flag("--json", json,
                   Tr("Print a JSON array of {\"file\", \"protected\", \"opened_by\"} objects"));
    bool requireProtected = false;
    check.add_flag(
        "--require-protected", requireProtected,
        Tr("Only ask whether each file is protected (tries no key): one line on standard "
           "error per file that is not, and exit status 1 when any is not"));
    check.footer(Tr("opened_by: \"password\", \"server\", \"terminal\", \"fallback\" or null. "
                    "Exit status 0 when every file is plain or opens, 1 otherwise. No terminal "
                    "password is created."));

    std::vector<std::string> rekeyed;
    auto& rekey = *app.add_subcommand(
        "rekey", Tr("Seal protected files again under a new password (given as for encrypt)"));
    const auto rekeyFlags = AddPasswordOptions(rekey, invocation.password, PasswordNeed::Required);
    const auto oldFlags = AddOldPasswordOptions(rekey, invocation.oldPassword);
    rekey.add_option("FILES", rekeyed, Tr("Protected files to re-seal"))
        ->type_name("PATH")
        ->required();
    rekey.footer(Tr("Each file is opened with the old password when one is given, else with the "
                    "stored server password, the terminal key or the fallback password. A file "
                    "already under the new password is left as it is. --ask asks twice."));

    // get and set: the file, then the section and the key, as the terminals name them.
    // The file, then the section ("" for the keys before the first one) and the key.
    std::string valueFilePath;
    std::string sectionName;
    std::string keyName;
    const auto addValueArguments = [&](CLI::App& command) {
        command.add_option("FILE", valueFilePath, Tr("The INI file, protected or plain"))
            ->type_name("PATH")
            ->required();
        command
            .add_option("SECTION", sectionName,
                        Tr("The section (\"\" for the keys before the first section)"))
            ->type_name("NAME")
            ->required();
        command.add_option("KEY", keyName, Tr("The key"))->type_name("NAME")->required();
    };
    auto& get =
        *app.add_subcommand("get", Tr("Print one value of a protected (or plain) INI file"));
    const auto getFlags = AddPasswordOptions(get, invocation.password, PasswordNeed::Optional);
    addValueArguments(get);
    get.footer(
        Tr("Names are matched as the Windows profile functions match them: ASCII letter case "
           "ignored, blanks around names trimmed, the first section and the first key of a "
           "name win. Exit status 0 when found, 1 when there is no such section or key."));

    std::string valueFile;
    std::string valueEnv;
    auto& set = *app.add_subcommand(
        "set", Tr("Change or add one value of a protected (or plain) INI file; every other byte "
                  "stays"));
    const auto setValueFlags = AddPasswordOptions(set, invocation.password, PasswordNeed::Optional);
    addValueArguments(set);
    const std::string valueGroup = Tr("Value (exactly one; never on the command line)");
    auto* valueFileOption =
        set.add_option("--value-file", valueFile, Tr("Read the value from FILE (one line)"))
            ->type_name("FILE")
            ->group(valueGroup);
    auto* valueStdin = set.add_flag("--value-stdin")
                           ->description(Tr("Read the value from standard input (one line)"))
                           ->group(valueGroup);
    auto* valueEnvOption = set.add_option("--value-env", valueEnv,
                                          Tr("Take the value from the environment variable NAME"))
                               ->type_name("NAME")
                               ->group(valueGroup);
    set.footer(
        Tr("A protected file is sealed again under the key that opened it; a plain file stays "
           "plain. Exit status 0 when the value is in place, 1 when the file could not be "
           "opened or written."));

    auto& password = *app.add_subcommand("password", Tr("Manage the stored server password"));
    password.require_subcommand(0, 1);
    auto& setPassword = *password.add_subcommand("set", Tr("Store the server password"));
    const auto setFlags =
        AddPasswordOptions(setPassword, invocation.password, PasswordNeed::Required);
    auto& remove = *password.add_subcommand("delete", Tr("Delete the stored server password"));
    auto& status = *password.add_subcommand(
        "status",
        Tr("Say whether a server password is stored (never prints it): exit status 0 when "
           "one is, 1 when none is"));
    auto& verify = *password.add_subcommand(
        "verify",
        Tr("Exit 0 when the given password is the stored server password (prints neither)"));
    const auto verifyFlags =
        AddPasswordOptions(verify, invocation.password, PasswordNeed::Required);
    for (CLI::App* command : {&encrypt, &decrypt, &view, &edit, &check, &rekey, &get, &set,
                              &password, &setPassword, &remove, &status, &verify}) {
        command->fallthrough();
        command->group(Tr("Subcommands"));
    }

    try {
        app.parse(static_cast<int>(arguments.size()), arguments.data());
    } catch (const CLI::CallForHelp&) {
        return Information{app.help()};
    } catch (const CLI::CallForVersion&) {
        return Information{app.version() + "\n"};
    } catch (const CLI::ParseError& error) {
        throw UsageError(error.what(), SeeHelp());
    }

    const std::vector<std::string> extras = app.remaining();
    if (app.get_subcommands().empty()) {
        if (extras.empty()) {
            throw UsageError(Tr("give a command: encrypt, decrypt, view, edit, check, rekey, get, "
                                "set or password"),
                             SeeHelp());
        }
        throw UsageError(Format(Tr("unknown command '{0}'"), {extras.front()}), SeeHelp());
    }
    if (!extras.empty()) {
        throw UsageError(Format(Tr("unexpected argument '{0}'"), {extras.front()}), SeeHelp());
    }
    if (password.parsed() && password.get_subcommands().empty()) {
        throw UsageError(Tr("give a password command: set, delete, status or verify"), SeeHelp());
    }
    if (log->count() > 0) {
        invocation.logFile = logFile;
    }
    invocation.depth = recursive ? Depth::Recursive : Depth::TopLevel;
    if (!outputFolder.empty()) {
        invocation.outputFolder = outputFolder;
    }
    const bool manyFileOption = each || recursive || !outputFolder.empty();
    if (encrypt.parsed() || decrypt.parsed()) {
        const bool encrypting = encrypt.parsed();
        auto& paths = encrypting ? encryptPaths : decryptPaths;
        invocation.password.source = ChosenSource(encrypting ? encryptFlags : decryptFlags);
        if (IsManyFileForm(paths, manyFileOption)) {
            if (paths.empty()) {
                throw UsageError(encrypting ? Tr("give the files or folders to encrypt")
                                            : Tr("give the files or folders to decrypt"),
                                 SeeHelp());
            }
            invocation.command = encrypting ? Command::EncryptMany : Command::DecryptMany;
            invocation.paths = std::move(paths);
            return invocation;
        }
        invocation.command = encrypting ? Command::Encrypt : Command::Decrypt;
        // No path at all: the window's default boxes.
        if (!paths.empty()) {
            const PathPair pair = CompletePathPair(
                encrypting ? BatchDirection::Encrypt : BatchDirection::Decrypt, paths);
            invocation.firstPath = StandardStreamFor(pair.input, Stream::Input, invocation);
            invocation.secondPath = StandardStreamFor(pair.output, Stream::Output, invocation);
        }
    } else if (view.parsed() || edit.parsed()) {
        invocation.command = view.parsed() ? Command::View : Command::Edit;
        invocation.password.source = ChosenSource(view.parsed() ? viewFlags : editFlags);
        invocation.firstPath =
            view.parsed() ? StandardStreamFor(viewed, Stream::Input, invocation) : edited;
    } else if (check.parsed()) {
        invocation.command = Command::Check;
        invocation.password.source = ChosenSource(checkFlags);
        for (std::string& path : checked) {
            path = StandardStreamFor(path, Stream::Input, invocation);
        }
        invocation.paths = std::move(checked);
        invocation.format = json ? OutputFormat::Json : OutputFormat::Text;
        invocation.requireProtected = requireProtected;
        if (requireProtected && (json || invocation.password.source != PasswordSource::None)) {
            throw UsageError("--require-protected tries no key and prints no JSON",
                             Tr("leave out --json and the password option"));
        }
    } else if (get.parsed() || set.parsed()) {
        invocation.command = get.parsed() ? Command::Get : Command::Set;
        invocation.password.source = ChosenSource(get.parsed() ? getFlags : setValueFlags);
        invocation.firstPath = valueFilePath;
        invocation.section = sectionName;
        invocation.key = keyName;
        if (set.parsed()) {
            const std::size_t given =
                valueFileOption->count() + valueStdin->count() + valueEnvOption->count();
            if (given != 1) {
                throw UsageError(Tr("'set' takes the value from exactly one of --value-file FILE, "
                                    "--value-stdin or --value-env NAME"),
                                 SeeHelp());
            }
            if (valueFileOption->count() > 0) {
                invocation.value = {ValueSource::File, valueFile};
            } else if (valueEnvOption->count() > 0) {
                invocation.value = {ValueSource::Env, valueEnv};
            } else {
                invocation.value = {ValueSource::Stdin, {}};
                if (invocation.password.source == PasswordSource::Stdin) {
                    throw UsageError(Tr("the value and the password cannot both come from standard "
                                        "input"),
                                     Tr("give the password with --password-file, --password-env or "
                                        "--ask"));
                }
            }
        }
    } else if (rekey.parsed()) {
        invocation.command = Command::Rekey;
        invocation.password.source = ChosenSource(rekeyFlags);
        if (invocation.password.source == PasswordSource::None) {
            throw UsageError(Tr("'rekey' needs the new password"),
                             Format(Tr("give {0}"), {kPasswordOptions}));
        }
        invocation.oldPassword.source = ChosenSource(oldFlags, PasswordKind::Old);
        if (invocation.password.source == PasswordSource::Stdin &&
            invocation.oldPassword.source == PasswordSource::Stdin) {
            throw UsageError(
                Tr("the old and the new password cannot both come from standard input"),
                Tr("give one of them with a file, a variable or the terminal"));
        }
        invocation.paths = std::move(rekeyed);
    } else if (setPassword.parsed()) {
        invocation.command = Command::PasswordSet;
        invocation.password.source = ChosenSource(setFlags);
        // Without a password the window's Save would delete the stored one: not what "set" says.
        if (invocation.password.source == PasswordSource::None) {
            throw UsageError(
                Tr("'password set' needs the password to store"),
                Format(Tr("give {0}; 'cryptbf password delete' deletes it"), {kPasswordOptions}));
        }
    } else if (remove.parsed()) {
        invocation.command = Command::PasswordDelete;
    } else if (verify.parsed()) {
        invocation.command = Command::PasswordVerify;
        invocation.password.source = ChosenSource(verifyFlags);
        if (invocation.password.source == PasswordSource::None) {
            throw UsageError(Tr("'password verify' needs the password to compare"),
                             Format(Tr("give {0}"), {kPasswordOptions}));
        }
    } else {
        invocation.command = Command::PasswordStatus;
    }
    return invocation;
}

} // namespace cryptbf::cli
