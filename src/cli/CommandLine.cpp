/*
 * Turns the argument list into one checked Invocation, or into help or version text, before a
 * command runs. CLI11 fills the paths and the password argument through references while it
 * parses; the command and the password source are worked out afterwards, from which subcommand was
 * parsed and which of its options were counted. Wrong usage leaves as a UsageError: CLI11's parse
 * errors are translated, and missing or unknown commands, leftover arguments and missing or
 * doubled passwords are checked by hand, in an order that decides which message the user gets.
 */
#include "cli/CommandLine.h"

#include "app/FormLayout.h"
#include "cli/UsageError.h"
#include "log/uLogEx.h"

#include <CLI/CLI.hpp>
#include <array>

namespace cryptbf::cli {

namespace {

constexpr std::string_view kPasswordOptions =
    "--password-file FILE, --password-stdin, --password-env NAME or --ask";

const std::string kSeeHelp = "run 'cryptbf --help' or 'cryptbf COMMAND --help'";

// The password options as registered on one command, kept so that they can be counted after the
// parse. CLI11's App owns the objects, so the pointers hold only while the app in ParseCommandLine
// lives.
struct PasswordFlags {
    CLI::Option* file = nullptr;
    CLI::Option* stdinFlag = nullptr;
    CLI::Option* env = nullptr;
    CLI::Option* ask = nullptr;
};

// Changes only the heading of the help group. That a password is really given is enforced in
// ParseCommandLine, for 'password set'.
enum class PasswordNeed { Optional, Required };

// Registers the four sources on one command. The parse writes password.argument but leaves
// password.source alone: ChosenSource derives it from the returned flags.
PasswordFlags AddPasswordOptions(CLI::App& command, PasswordOption& password, PasswordNeed need) {
    PasswordFlags flags;
    const std::string group =
        need == PasswordNeed::Required
            ? "Password (exactly one)"
            : "Password (at most one; without one: the stored server password, else the "
              "built-in fallback password)";
    // Shares password.argument with --password-env below, so the string is a file name or a
    // variable name depending on the source chosen later. Given together, they would compete for
    // one string, so ChosenSource has to refuse the pair.
    flags.file = command
                     .add_option("--password-file", password.argument,
                                 "Read the password from the first line of FILE")
                     ->type_name("FILE")
                     ->group(group);
    flags.stdinFlag = command.add_flag("--password-stdin")
                          ->description("Read the password from the first line of standard input")
                          ->group(group);
    flags.env = command
                    .add_option("--password-env", password.argument,
                                "Take the password from the environment variable NAME")
                    ->type_name("NAME")
                    ->group(group);
    flags.ask = command.add_flag("--ask")
                    ->description("Ask for the password on the terminal, without echo")
                    ->group(group);
    return flags;
}

// At most one source; CLI11's own "excludes" would name just two of them.
PasswordSource ChosenSource(const PasswordFlags& flags) {
    const std::array<std::pair<CLI::Option*, PasswordSource>, 4> sources{{
        {flags.file, PasswordSource::File},
        {flags.stdinFlag, PasswordSource::Stdin},
        {flags.env, PasswordSource::Env},
        {flags.ask, PasswordSource::Ask},
    }};
    PasswordSource chosen = PasswordSource::None;
    std::size_t given = 0;
    for (const auto& [option, source] : sources) {
        // Summed over the four options: '--ask --password-env PW' gives 1 + 1 = 2 and is refused
        // below. With none given the sum stays 0 and the source stays None.
        given += option->count();
        if (option->count() > 0) {
            chosen = source;
        }
    }
    if (given > 1) {
        throw UsageError("give at most one password option",
                         "choose one of " + std::string(kPasswordOptions));
    }
    return chosen;
}

std::string Default(std::string_view path) {
    return " (default: " + std::string(path) + ")";
}

} // namespace

std::variant<Invocation, Information> ParseCommandLine(std::span<const char* const> arguments) {
    // The parser signals help, version and its own errors by exceptions, and wrong usage ends
    // in a UsageError: flow of control towards a message and exit status 2, not faults worth a
    // stack trace in the log (which costs about a second to resolve).
    TLogEx::IgnoreExceptionClass(typeid(CLI::Error));
    TLogEx::IgnoreExceptionClass(typeid(UsageError));
    // The options below write into its members by reference during the parse. The commands that
    // take a password share invocation.password, which works because at most one command can be
    // parsed.
    Invocation invocation;
    CLI::App app{"Protects configuration text files under a password.", "cryptbf"};
    app.set_version_flag("--version", std::string("cryptbf ") + CRYPTBF_VERSION,
                         "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
    // Commands and stray arguments are checked below, with messages that name them.
    app.require_subcommand(0, 1);
    app.allow_extras();
    app.fallthrough();
    app.footer("Exit status: 0 when the file was written (or the password stored, deleted or "
               "reported),\n1 when the command failed, 2 for wrong usage or bad input.");
    std::string logFile;
    auto* log = app.add_option("--log", logFile, "Write diagnostics to FILE")->type_name("FILE");

    auto& encrypt = *app.add_subcommand("encrypt", "Seal a plain text file under the password");
    const auto encryptFlags =
        AddPasswordOptions(encrypt, invocation.password, PasswordNeed::Optional);
    // firstPath is the file read and secondPath the file written, here and in decrypt, so
    // PROTECTED is second here and first there. A path left out stays nullopt; the default is only
    // quoted in the help.
    encrypt
        .add_option("SOURCE", invocation.firstPath,
                    "Plain file to read" + Default(form::kDefaultSourcePath))
        ->type_name("PATH");
    encrypt
        .add_option("PROTECTED", invocation.secondPath,
                    "Protected file to write" + Default(form::kDefaultProtectedPath))
        ->type_name("PATH");

    auto& decrypt = *app.add_subcommand(
        "decrypt", "Open a protected file with the password, else with the stored keys");
    const auto decryptFlags =
        AddPasswordOptions(decrypt, invocation.password, PasswordNeed::Optional);
    decrypt
        .add_option("PROTECTED", invocation.firstPath,
                    "Protected file to read" + Default(form::kDefaultProtectedPath))
        ->type_name("PATH");
    decrypt
        .add_option("OUTPUT", invocation.secondPath,
                    "Plain file to write" + Default(form::kDefaultSourcePath))
        ->type_name("PATH");

    auto& password = *app.add_subcommand("password", "Manage the stored server password");
    password.require_subcommand(0, 1);
    auto& set = *password.add_subcommand("set", "Store the server password");
    const auto setFlags = AddPasswordOptions(set, invocation.password, PasswordNeed::Required);
    auto& remove = *password.add_subcommand("delete", "Delete the stored server password");
    auto& status = *password.add_subcommand(
        "status", "Say whether a server password is stored (never prints it)");
    // Lets an option of the main app follow the command name, as in 'cryptbf encrypt --log FILE',
    // and passes arguments a command cannot place up to app, where remaining() finds them.
    for (CLI::App* command : {&encrypt, &decrypt, &password, &set, &remove, &status}) {
        command->fallthrough();
    }

    // The help and version exceptions derive from CLI::ParseError, so they must be caught ahead of
    // it. CLI11 takes the first entry of arguments for the program name, as in main's argv.
    try {
        app.parse(static_cast<int>(arguments.size()), arguments.data());
    } catch (const CLI::CallForHelp&) {
        // help() hands over to a parsed subcommand, so 'cryptbf encrypt --help' describes encrypt.
        return Information{app.help()};
    } catch (const CLI::CallForVersion&) {
        return Information{app.version() + "\n"};
    } catch (const CLI::ParseError& error) {
        throw UsageError(error.what(), kSeeHelp);
    }

    const std::vector<std::string> extras = app.remaining();
    // Without a command, the first leftover is taken for a mistyped one: 'cryptbf encrpt' reports
    // the unknown command 'encrpt'. The general check for extras has to come later, or it would
    // call that an unexpected argument.
    if (app.get_subcommands().empty()) {
        if (extras.empty()) {
            throw UsageError("give a command: encrypt, decrypt or password", kSeeHelp);
        }
        throw UsageError("unknown command '" + extras.front() + "'", kSeeHelp);
    }
    // In 'cryptbf encrypt a b c' the two paths take a and b, and c is left over here.
    if (!extras.empty()) {
        throw UsageError("unexpected argument '" + extras.front() + "'", kSeeHelp);
    }
    if (password.parsed() && password.get_subcommands().empty()) {
        throw UsageError("give a password command: set, delete or status", kSeeHelp);
    }
    // Copied only when the option was given, so that nullopt keeps meaning no log file.
    if (log->count() > 0) {
        invocation.logFile = logFile;
    }
    // Each command has its own flag objects, so the source is counted on those of the command that
    // was parsed.
    if (encrypt.parsed()) {
        invocation.command = Command::Encrypt;
        invocation.password.source = ChosenSource(encryptFlags);
    } else if (decrypt.parsed()) {
        invocation.command = Command::Decrypt;
        invocation.password.source = ChosenSource(decryptFlags);
    } else if (set.parsed()) {
        invocation.command = Command::PasswordSet;
        invocation.password.source = ChosenSource(setFlags);
        // Without a password the window's Save would delete the stored one: not what "set" says.
        if (invocation.password.source == PasswordSource::None) {
            throw UsageError("'password set' needs the password to store",
                             "give " + std::string(kPasswordOptions) +
                                 "; 'cryptbf password delete' deletes it");
        }
    } else if (remove.parsed()) {
        invocation.command = Command::PasswordDelete;
    } else {
        // The checks above leave one command, and password with a subcommand, so only status
        // remains.
        invocation.command = Command::PasswordStatus;
    }
    return invocation;
}

} // namespace cryptbf::cli
