// The command line's grammar: what the user asked for, checked before anything runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace cryptbf::cli {

struct CommandRow;

enum class Depth { TopLevel, Recursive };
enum class OutputFormat { Text, Json };

enum class PasswordSource { None, File, Stdin, Env, Ask };

struct PasswordOption {
    PasswordSource source = PasswordSource::None;
    std::string argument; // the file name or the variable name
};

// Where set takes the new value from: never the command line itself (other users can read it
// there).
enum class ValueSource { File, Stdin, Env };

struct ValueOption {
    ValueSource source = ValueSource::Stdin;
    std::string argument; // the file name or the variable name
};

struct Invocation {
    // The row of the command asked for (cli/command_table.h).
    const CommandRow* command = nullptr;
    // As given; empty when left out (the window's default path then applies).
    std::optional<std::string> firstPath;
    std::optional<std::string> secondPath;
    // The files (and folders) of the many-file form of encrypt and decrypt, check and rekey.
    std::vector<std::string> paths;
    // encrypt and decrypt: the many-file form (paths), not the one- or two-path form.
    bool manyFiles = false;
    Depth depth = Depth::TopLevel;
    // Many files: --out-dir. One or two paths: a folder given as "out/", made when missing.
    std::optional<std::string> outputFolder;
    OutputFormat format = OutputFormat::Text;
    PasswordOption password;
    // rekey: the password the files are sealed under now, tried before the stored keys.
    PasswordOption oldPassword;
    // encrypt and rekey: seal under the built-in fallback password, asked for by name (it is
    // never used for sealing unasked: every installation knows it).
    bool fallbackPassword = false;
    // decrypt: a protected file that was cut short is opened as far as its whole blocks go.
    bool salvage = false;
    std::optional<std::string> logFile;
    // No lines on standard output (the window's, and each file's report); what a command was
    // asked to print (view's text, get's value, check's JSON) and standard error stay.
    bool quiet = false;
    // get and set: one value of the INI text in firstPath (names as UTF-8 text).
    std::string section;
    std::string key;
    std::optional<ValueOption> value; // set only
    std::string valueText; // set: what the value option gave (filled in before the command runs)
    // check: only whether each file carries the signature; no key is tried.
    bool requireProtected = false;
    // view: the text converted to UTF-8 from its code page (--utf8, or --encoding).
    bool utf8 = false;
    // get, set and view: the text's code page as --encoding names it, before the INI rule's.
    std::optional<std::uint32_t> encoding;
    // Many files: how many are worked on at once.
    unsigned jobs = 1;
};

// Help or version text, asked for instead of a command.
struct Information {
    std::string text;
};

// Throws UsageError for anything the grammar does not allow.
std::variant<Invocation, Information> ParseCommandLine(std::span<const char* const> arguments);

} // namespace cryptbf::cli
