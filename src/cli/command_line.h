// The command line's grammar: what the user asked for, checked before anything runs.
#pragma once

#include <istream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace cryptbf::cli {

struct CommandRow;

enum class PasswordSource { None, File, Stdin, Env, Ask };

struct PasswordOption {
    PasswordSource source = PasswordSource::None;
    std::string argument; // the file name or the variable name
};

// What a command's own arguments and options gave: made by its grammar, filled in by the parse
// and read by its handler (each command's in its cli/commands/NAME.cpp).
class CommandOptions {
public:
    CommandOptions() = default;
    CommandOptions(const CommandOptions&) = default;
    CommandOptions& operator=(const CommandOptions&) = default;
    CommandOptions(CommandOptions&&) = default;
    CommandOptions& operator=(CommandOptions&&) = default;
    virtual ~CommandOptions() = default;

    // Read first, before the log is opened and any password is read: what the command takes
    // from standard input, a file or a variable besides the password (set's value). Throws
    // UsageError.
    virtual void ReadInput(std::istream& /*standardInput*/) {}
    // A second password, asked for before the password option's (rekey's old one); null for none.
    virtual const PasswordOption* OldPassword() const { return nullptr; }
};

// What every command shares; the rest is the command's own options.
struct Invocation {
    // The row of the command asked for (cli/command_table.h).
    const CommandRow* command = nullptr;
    PasswordOption password;
    std::optional<std::string> logFile;
    // No lines on standard output (the window's, and each file's report); what a command was
    // asked to print (view's text, get's value, check's JSON) and standard error stay.
    bool quiet = false;
    // Null for a command that takes nothing of its own.
    std::shared_ptr<CommandOptions> options;

    // The command's own options, as its grammar made them.
    template <typename Options>
    const Options& OptionsOf() const {
        return static_cast<const Options&>(*options);
    }
};

// Help or version text, asked for instead of a command.
struct Information {
    std::string text;
};

// Throws UsageError for anything the grammar does not allow.
std::variant<Invocation, Information> ParseCommandLine(std::span<const char* const> arguments);

} // namespace cryptbf::cli
