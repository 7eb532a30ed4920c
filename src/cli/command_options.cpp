#include "cli/command_options.h"

#include "cli/text_code_page.h"
#include "cli/translation.h"
#include "cli/usage_error.h"
#include "platform/standard_streams.h"

#include <CLI/CLI.hpp>
#include <array>
#include <utility>

namespace cryptbf::cli {

std::string SeeHelp() {
    return Tr("run 'cryptbf --help' or 'cryptbf COMMAND --help'");
}

namespace {

std::string PasswordGroup(PasswordNeed need) {
    switch (need) {
    case PasswordNeed::Required:
        return Tr("Password (exactly one)");
    case PasswordNeed::Sealing:
        return Tr("Password (at most one; without one: the stored server password, else asked "
                  "for on the terminal)");
    case PasswordNeed::Asked:
        return Tr("Password (at most one; without one: asked for on the terminal)");
    case PasswordNeed::Optional:
        break;
    }
    return Tr("Password (at most one; without one: the stored server password, else the "
              "built-in fallback password)");
}

} // namespace

PasswordWords NewPasswordWords(PasswordNeed need) {
    return {"--password-file",
            "--password-stdin",
            "--password-env",
            "--ask",
            PasswordGroup(need),
            Tr("Read the password from the first line of FILE"),
            Tr("Read the password from the first line of standard input"),
            Tr("Take the password from the environment variable NAME"),
            Tr("Ask for the password on the terminal, without echo"),
            Tr("give at most one password option"),
            "--password-file FILE, --password-stdin, --password-env NAME or --ask"};
}

PasswordWords OldPasswordWords() {
    return {"--old-password-file",
            "--old-password-stdin",
            "--old-password-env",
            "--ask-old",
            Tr("Old password (at most one; tried before the stored keys)"),
            Tr("Read the old password from the first line of FILE"),
            Tr("Read the old password from the first line of standard input"),
            Tr("Take the old password from the environment variable NAME"),
            Tr("Ask for the old password on the terminal, without echo"),
            Tr("give at most one old password option"),
            "--old-password-file FILE, --old-password-stdin, --old-password-env NAME or "
            "--ask-old"};
}

PasswordOptions::PasswordOptions(CLI::App& command, PasswordOption& password, PasswordWords words)
    : m_words(std::move(words)) {
    m_file = command.add_option(std::string(m_words.file), password.argument, m_words.fileHelp)
                 ->type_name("FILE")
                 ->group(m_words.group);
    m_stdin = command.add_flag(std::string(m_words.stdinFlag))
                  ->description(m_words.stdinHelp)
                  ->group(m_words.group);
    m_env = command.add_option(std::string(m_words.env), password.argument, m_words.envHelp)
                ->type_name("NAME")
                ->group(m_words.group);
    m_ask = command.add_flag(std::string(m_words.ask))
                ->description(m_words.askHelp)
                ->group(m_words.group);
}

PasswordSource PasswordOptions::Chosen() const {
    const std::array<std::pair<CLI::Option*, PasswordSource>, 4> sources{{
        {m_file, PasswordSource::File},
        {m_stdin, PasswordSource::Stdin},
        {m_env, PasswordSource::Env},
        {m_ask, PasswordSource::Ask},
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
        throw UsageError(m_words.tooMany, Format(Tr("choose one of {0}"), {m_words.every}));
    }
    return chosen;
}

void AddFallbackPasswordFlag(CLI::App& command, bool& chosen, const PasswordOptions& password) {
    command
        .add_flag("--fallback-password", chosen,
                  Tr("Seal under the built-in fallback password, which every installation knows "
                     "(never used for sealing unless asked for)"))
        ->group(password.Group());
}

void CheckFallbackPasswordAlone(bool chosen, PasswordSource source) {
    if (chosen && source != PasswordSource::None) {
        throw UsageError(Tr("--fallback-password and a password option name two passwords"),
                         Tr("give one of them"));
    }
}

void AddEncodingOption(CLI::App& command, std::string& name) {
    command
        .add_option(
            "--encoding", name,
            Tr("The text's code page: utf-8, or a number such as 1251 (default: UTF-8 after "
               "a byte-order mark, else the system's code page)"))
        ->type_name("NAME");
}

void ApplyEncoding(const std::string& name, std::optional<std::uint32_t>& encoding) {
    if (!name.empty()) {
        encoding = EncodingNamed(name);
    }
}

std::string StandardStreamFor(const std::string& path, Stream stream,
                              const Invocation& invocation) {
    if (path != "-") {
        return path;
    }
    // Standard input can be read through once only, so it cannot hold both the file and the
    // password. Output has no such conflict. The check sees the new password's source alone and
    // depends on the caller having set it.
    if (stream == Stream::Input && invocation.password.source == PasswordSource::Stdin) {
        throw UsageError(Tr("'-' and --password-stdin both read standard input"),
                         Tr("give the password another way, or the file by its path"));
    }
    return stream == Stream::Input ? platform::StandardInputPath() : platform::StandardOutputPath();
}

} // namespace cryptbf::cli
