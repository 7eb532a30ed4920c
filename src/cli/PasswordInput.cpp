#include "cli/PasswordInput.h"

#include "cli/UsageError.h"
#include "platform/secure_wipe.h"
#include "platform/terminal.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace cryptbf::cli {

namespace {

// The first line without its line end, LF or CR LF.
std::optional<std::string> FirstLine(std::istream& in) {
    std::string line;
    if (!std::getline(in, line) && line.empty()) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::string NonEmpty(std::optional<std::string> password, const std::string& where) {
    if (!password || password->empty()) {
        throw UsageError(where + " holds no password");
    }
    return std::move(*password);
}

std::string FromFile(const std::string& file) {
    std::ifstream in(std::filesystem::u8path(file), std::ios::binary);
    if (!in) {
        throw UsageError("cannot read the password file '" + file + "'");
    }
    return NonEmpty(FirstLine(in), "the first line of '" + file + "'");
}

std::string FromEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        throw UsageError("the environment variable " + name + " is not set");
    }
    return NonEmpty(std::string(value), "the environment variable " + name);
}

std::string FromTerminal(std::string_view prompt = "Password: ") {
    auto typed = platform::ReadLineWithoutEcho(prompt);
    if (!typed) {
        throw UsageError("--ask needs a terminal, and this process has none",
                         "in scripts use --password-stdin, --password-file or --password-env");
    }
    return NonEmpty(std::move(typed), "the line typed");
}

// A mistyped new password would lock the files away under a key nobody knows.
std::string NewFromTerminal() {
    std::string first = FromTerminal("New password: ");
    std::string second = FromTerminal("Repeat the new password: ");
    const bool same = first == second;
    platform::SecureWipe(second);
    if (!same) {
        platform::SecureWipe(first);
        throw UsageError("the two passwords typed differ; nothing was changed");
    }
    return first;
}

} // namespace

std::optional<std::string> ReadPassword(const PasswordOption& option, std::istream& standardInput,
                                        Confirmation confirmation) {
    switch (option.source) {
    case PasswordSource::None:
        return std::nullopt;
    case PasswordSource::File:
        return FromFile(option.argument);
    case PasswordSource::Stdin:
        return NonEmpty(FirstLine(standardInput), "the first line of standard input");
    case PasswordSource::Env:
        return FromEnvironment(option.argument);
    case PasswordSource::Ask:
        return confirmation == Confirmation::Twice ? NewFromTerminal() : FromTerminal();
    }
    return std::nullopt;
}

} // namespace cryptbf::cli
