#include "cli/PasswordInput.h"

#include "cli/UsageError.h"
#include "platform/environment.h"
#include "platform/secure_wipe.h"
#include "platform/standard_streams.h"
#include "platform/terminal.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

namespace cryptbf::cli {

namespace {

// Room for any password typed by hand, so that reading one seldom moves it to a larger buffer.
constexpr std::size_t kPasswordRoom = 256;

// The first line without its line end, LF or CR LF, read byte by byte into a buffer that is wiped
// whenever it is outgrown (getline would free the partial copies as they are).
std::optional<std::string> FirstLine(std::istream& in) {
    std::streambuf& source = *in.rdbuf();
    std::string line;
    line.reserve(kPasswordRoom);
    bool any = false;
    for (int next = source.sbumpc(); next != std::char_traits<char>::eof();
         next = source.sbumpc()) {
        any = true;
        if (next == '\n') {
            break;
        }
        platform::AppendWiping(line, std::char_traits<char>::to_char_type(next));
    }
    if (!any) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// A buffer of the caller's for a stream: what the stream reads passes through it, and it is wiped
// when the scope ends (the stream's own buffer would be freed with the password in it).
class WipedStreamBuffer final {
public:
    WipedStreamBuffer() = default;
    ~WipedStreamBuffer() { platform::SecureWipe(std::as_writable_bytes(std::span(m_bytes))); }
    WipedStreamBuffer(const WipedStreamBuffer&) = delete;
    WipedStreamBuffer& operator=(const WipedStreamBuffer&) = delete;

    // Before the stream is opened: a file stream takes a buffer only then.
    void Lend(std::streambuf& stream) {
        stream.pubsetbuf(m_bytes.data(), static_cast<std::streamsize>(m_bytes.size()));
    }

private:
    std::array<char, 4096> m_bytes{};
};

std::string NonEmpty(std::optional<std::string> password, const std::string& where) {
    if (!password || password->empty()) {
        throw UsageError(where + " holds no password");
    }
    // Moved, never copied: the buffer that leaves is the one that was read into.
    return std::move(*password);
}

std::string FromFile(const std::string& file) {
    WipedStreamBuffer buffer;
    std::ifstream in;
    buffer.Lend(*in.rdbuf());
    in.open(std::filesystem::u8path(file), std::ios::binary);
    if (!in) {
        throw UsageError("cannot read the password file '" + file + "'");
    }
    return NonEmpty(FirstLine(in), "the first line of '" + file + "'");
}

std::string FromEnvironment(const std::string& name) {
    auto value = platform::EnvironmentText(name);
    // Read once; the editor and anything else started later get no copy of it.
    platform::RemoveFromEnvironment(name);
    if (!value) {
        throw UsageError("the environment variable " + name + " is not set");
    }
    return NonEmpty(std::move(value), "the environment variable " + name);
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
    const platform::WipeOnExit wipeFirst(first);
    std::string second = FromTerminal("Repeat the new password: ");
    const platform::WipeOnExit wipeSecond(second);
    if (first != second) {
        throw UsageError("the two passwords typed differ; nothing was changed");
    }
    return std::string(first); // a copy: both locals are wiped
}

} // namespace

namespace {

enum class Role { Given, New, Old };

std::string AskFor(Role role) {
    switch (role) {
    case Role::New:
        return NewFromTerminal();
    case Role::Old:
        return FromTerminal("Old password: ");
    case Role::Given:
        break;
    }
    return FromTerminal();
}

// The password as the user gave it, in the locale's bytes where they came as bytes.
std::optional<std::string> ReadGivenPassword(const PasswordOption& option,
                                             std::istream& standardInput, Role role) {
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
        return AskFor(role);
    }
    return std::nullopt;
}

} // namespace

namespace {

std::optional<std::string> ReadAsText(const PasswordOption& option, std::istream& standardInput,
                                      Role role) {
    std::optional<std::string> given = ReadGivenPassword(option, standardInput, role);
    if (!given) {
        return std::nullopt;
    }
    const platform::WipeOnExit wipeGiven(*given);
    return platform::LocaleTextToUtf8(*given);
}

} // namespace

std::optional<std::string> ReadPassword(const PasswordOption& option, std::istream& standardInput,
                                        Confirmation confirmation) {
    return ReadAsText(option, standardInput,
                      confirmation == Confirmation::Twice ? Role::New : Role::Given);
}

std::optional<std::string> ReadOldPassword(const PasswordOption& option,
                                           std::istream& standardInput) {
    return ReadAsText(option, standardInput, Role::Old);
}

} // namespace cryptbf::cli
