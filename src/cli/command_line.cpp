#include "cli/command_line.h"

#include "cli/command_options.h"
#include "cli/command_table.h"
#include "cli/parse_errors.h"
#include "cli/translation.h"
#include "cli/usage_error.h"

#include <CLI/CLI.hpp>
#include <string_view>
#include <utility>
#include <vector>

namespace cryptbf::cli {

namespace {

// The program's own options, before any command.
struct ProgramOptions {
    std::string logFile;
    CLI::Option* log = nullptr;
};

// Has to run before AddCommands: a CLI11 subcommand copies the formatter, the option defaults and
// the extras setting from its parent when it is created, so anything set later would not reach the
// commands.
ProgramOptions AddProgramOptions(CLI::App& app, Invocation& invocation) {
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
    // A command passes what it cannot use up to its parent. That lets --log and -q stand after the
    // command name, and it brings stray arguments into the program's own list, where
    // ParseCommandLine looks for them.
    app.fallthrough();
    app.footer(
        Tr("Exit status: 0 when the file was written (or the password stored or deleted, or "
           "one is stored),\n1 when the command failed (in a run of many files: when any file "
           "failed; 'password status': when none is stored),\n2 for wrong usage or bad input, "
           "130 when interrupted."));
    ProgramOptions options;
    options.log = app.add_option("--log", options.logFile, Tr("Write diagnostics to FILE"))
                      ->type_name("FILE");
    app.add_flag(
        "-q,--quiet", invocation.quiet,
        Tr("Print no lines on standard output; errors, warnings and notes stay on standard "
           "error, and what view, get and check --json print stays"));
    return options;
}

// A command of the table as the parser knows it.
struct ParserCommand {
    const CommandRow* row;
    CLI::App* parser;
    Completion complete;
};

// "give a password command: set, delete, status or verify": the commands of a group (or of the
// program itself), as the table lists them.
std::string MissingCommand(const CLI::App& group, const std::vector<ParserCommand>& commands) {
    std::vector<std::string> names;
    for (const ParserCommand& command : commands) {
        // Only direct children count: for the program itself "password" is listed but "set" is
        // not, as the parent of "set" is the "password" parser.
        if (command.parser->get_parent() == &group) {
            names.push_back(command.parser->get_name());
        }
    }
    std::string list;
    // Written as at + 1 < size so that an empty list does not wrap around. The last name is left
    // out here because the sentence joins it with "or" instead of a comma.
    for (std::size_t at = 0; at + 1 < names.size(); ++at) {
        list += (at == 0 ? "" : ", ") + names[at];
    }
    const std::string last = names.empty() ? std::string() : names.back();
    if (group.get_parent() == nullptr) {
        return Format(Tr("give a command: {0} or {1}"), {list, last});
    }
    return Format(Tr("give a {0} command: {1} or {2}"), {group.get_name(), list, last});
}

std::vector<ParserCommand> AddCommands(CLI::App& app, Invocation& invocation) {
    std::vector<ParserCommand> commands;
    for (const CommandRow* row : CommandTable()) {
        CLI::App* parent = &app;
        std::string_view name = row->name;
        if (const auto space = name.rfind(' '); space != std::string_view::npos) {
            parent = app.get_subcommand(std::string(name.substr(0, space)));
            name.remove_prefix(space + 1);
        }
        CLI::App* command = parent->add_subcommand(std::string(name), row->summary());
        command->fallthrough();
        command->group(Tr("Subcommands"));
        if (row->run == nullptr) {
            command->require_subcommand(0, 1);
        }
        commands.push_back(
            {row, command, row->grammar ? row->grammar(*command, invocation) : Completion{}});
    }
    return commands;
}

} // namespace

std::variant<Invocation, Information> ParseCommandLine(std::span<const char* const> arguments) {
    Invocation invocation;
    CLI::App app{Tr("Protects configuration text files under a password."), "cryptbf"};
    const ProgramOptions program = AddProgramOptions(app, invocation);
    std::vector<ParserCommand> commands = AddCommands(app, invocation);

    try {
        // The first argument is the program's name, which CLI11 skips. The handlers for help and
        // version must come before the one for ParseError, their base class, or both requests
        // would be reported as wrong usage.
        app.parse(static_cast<int>(arguments.size()), arguments.data());
    } catch (const CLI::CallForHelp&) {
        // CLI11 passes the request on to the command that was parsed, so "cryptbf get --help"
        // describes get and not the whole program.
        return Information{app.help()};
    } catch (const CLI::CallForVersion&) {
        return Information{app.version() + "\n"};
    } catch (const CLI::ParseError& error) {
        throw UsageError(ParseErrorText(error), SeeHelp());
    }

    const std::vector<std::string> extras = app.remaining();
    if (app.get_subcommands().empty()) {
        if (extras.empty()) {
            throw UsageError(MissingCommand(app, commands), SeeHelp());
        }
        // With no command recognised, the first stray argument is taken for a mistyped one:
        // "encrpt a.ini" names "encrpt" and not the file.
        throw UsageError(Format(Tr("unknown command '{0}'"), {extras.front()}), SeeHelp());
    }
    if (!extras.empty()) {
        throw UsageError(Format(Tr("unexpected argument '{0}'"), {extras.front()}), SeeHelp());
    }
    if (program.log->count() > 0) {
        invocation.logFile = program.logFile;
    }
    // The deepest command given: a group's own command comes after the group in the table.
    ParserCommand* given = nullptr;
    // The loop does not stop at the first match: "password set" marks both parsers as parsed, and
    // the later row has to win.
    for (ParserCommand& command : commands) {
        if (command.parser->parsed()) {
            given = &command;
        }
    }
    if (given->row->run == nullptr) {
        throw UsageError(MissingCommand(*given->parser, commands), SeeHelp());
    }
    invocation.command = given->row;
    // Runs while the parser is still alive, because completions ask its option objects how often
    // they were given.
    if (given->complete) {
        given->complete(invocation);
    }
    return invocation;
}

} // namespace cryptbf::cli
