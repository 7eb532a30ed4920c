// The pieces of grammar that several commands share: the ways to give a password, "-" for a
// standard stream, and the hint that follows every usage error.
#pragma once

#include "cli/command_line.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace cryptbf::cli {

// "run 'cryptbf --help' ...": the hint of a usage error that the help answers.
std::string SeeHelp();

// What tells the password options of one command apart from another's: the option names and
// their texts (rekey's old password differs from the new one only in these words).
struct PasswordWords {
    std::string_view file;      // "--password-file"
    std::string_view stdinFlag; // "--password-stdin"
    std::string_view env;       // "--password-env"
    std::string_view ask;       // "--ask"
    std::string group;
    std::string fileHelp;
    std::string stdinHelp;
    std::string envHelp;
    std::string askHelp;
    std::string tooMany;    // the error when more than one is given
    std::string_view every; // the hint's list of all four
};

// Optional: without one, the stored server password, else the built-in fallback password.
// Sealing: without one, the stored server password, else asked for on the terminal. Asked: without
// one, asked for on the terminal. Required: exactly one.
enum class PasswordNeed { Optional, Sealing, Asked, Required };

PasswordWords NewPasswordWords(PasswordNeed need);
PasswordWords OldPasswordWords();

// The four options of one password, as added to a command; which one was given is known after
// the parse.
class PasswordOptions {
public:
    PasswordOptions(CLI::App& command, PasswordOption& password, PasswordWords words);
    // At most one source (CLI11's own "excludes" would name just two of them); throws UsageError.
    PasswordSource Chosen() const;
    // "--password-file FILE, --password-stdin, --password-env NAME or --ask".
    std::string_view Every() const { return m_words.every; }
    const std::string& Group() const { return m_words.group; }

private:
    PasswordWords m_words;
    CLI::Option* m_file = nullptr;
    CLI::Option* m_stdin = nullptr;
    CLI::Option* m_env = nullptr;
    CLI::Option* m_ask = nullptr;
};

// --fallback-password, among password's options: sealing under the built-in fallback password,
// which every installation knows, only when asked for by name.
void AddFallbackPasswordFlag(CLI::App& command, bool& chosen, const PasswordOptions& password);
// Throws UsageError when --fallback-password came with a password option.
void CheckFallbackPasswordAlone(bool chosen, PasswordSource source);

// --encoding NAME, the text's code page (cli/text_code_page.h); the completion puts it in the
// command's options with ApplyEncoding.
void AddEncodingOption(CLI::App& command, std::string& name);
// Throws UsageError for a name --encoding does not know.
void ApplyEncoding(const std::string& name, std::optional<std::uint32_t>& encoding);

enum class Stream { Input, Output };

// "-" as a path: standard input where a file is read, standard output where one is written.
std::string StandardStreamFor(const std::string& path, Stream stream, const Invocation& invocation);

} // namespace cryptbf::cli
