// The command line's grammar: what the user asked for, checked before anything runs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

namespace cryptbf::cli {

enum class Command { Encrypt, Decrypt, PasswordSet, PasswordDelete, PasswordStatus };

enum class PasswordSource { None, File, Stdin, Env, Ask };

struct PasswordOption {
    PasswordSource source = PasswordSource::None;
    std::string argument; // the file name or the variable name
};

struct Invocation {
    Command command = Command::Encrypt;
    // As given; empty when left out (the window's default path then applies).
    std::optional<std::string> firstPath;
    std::optional<std::string> secondPath;
    PasswordOption password;
    std::optional<std::string> logFile;
};

// Help or version text, asked for instead of a command.
struct Information {
    std::string text;
};

// Throws UsageError for anything the grammar does not allow.
std::variant<Invocation, Information> ParseCommandLine(std::span<const char* const> arguments);

} // namespace cryptbf::cli
