#include "cli/password_input.h"

#include "cli/translation.h"
#include "cli/usage_error.h"
#include "platform/environment.h"
#include "platform/secure_wipe.h"
#include "platform/standard_streams.h"
#include "platform/terminal.h"
#include "platform/utf8.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

namespace cryptbf::cli {

namespace {

// Room for any password typed by hand, so that reading one seldom moves it to a larger buffer.
constexpr std::size_t PasswordRoom = 256;

std::string NonEmpty(std::optional<std::string> password, const std::string& where) {
    if (!password || password->empty()) {
        throw UsageError(Format(Tr("{0} holds no password"), {where}));
    }
    // Moved, never copied: the buffer that leaves is the one that was read into.
    return std::move(*password);
}

// The most a password file may hold: far more than any password, far less than memory. A larger
// one is some other file (or a device that never ends), not a password file.
constexpr std::size_t PasswordFileLimit = std::size_t{64} << 10;

// The stream's bytes up to limit + 1 of them (one more tells that it holds more), in a buffer that
// is wiped whenever it is outgrown.
std::string BytesUpTo(std::istream& in, std::size_t limit) {
    std::streambuf& source = *in.rdbuf();
    std::string bytes;
    bytes.reserve(PasswordRoom);
    for (int next = source.sbumpc(); next != std::char_traits<char>::eof();
         next = source.sbumpc()) {
        platform::AppendWiping(bytes, std::char_traits<char>::to_char_type(next));
        if (bytes.size() > limit) {
            break;
        }
    }
    return bytes;
}

// A string's bytes read in place, as a stream, without a copy of them.
class ViewBuffer final : public std::streambuf {
public:
    explicit ViewBuffer(std::string_view bytes) {
        // The stream only reads: nothing is written through the pointers.
        char* const start = const_cast<char*>(bytes.data());
        setg(start, start, start + bytes.size());
    }
};

void AppendUtf8(std::string& text, char32_t c) {
    platform::PutUtf8(c, [&text](char32_t byte) {
        platform::AppendWiping(text, static_cast<char>(static_cast<unsigned char>(byte)));
    });
}

enum class ByteOrder { Little, Big };

// UTF-16 text (after its mark) as UTF-8. A lone surrogate, or an odd last byte, becomes U+FFFD,
// which no code page holds: such a password is refused rather than mangled.
std::string Utf16ToUtf8(std::string_view bytes, ByteOrder order) {
    std::string text;
    text.reserve(PasswordRoom);
    const auto unit = [&](std::size_t at) -> char32_t {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return order == ByteOrder::Little ? char32_t(first | (second << 8))
                                          : char32_t((first << 8) | second);
    };
    std::size_t at = 0;
    for (; at + 1 < bytes.size(); at += 2) {
        char32_t c = unit(at);
        if (c >= 0xD800 && c < 0xDC00 && at + 3 < bytes.size()) {
            const char32_t low = unit(at + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
        }
        AppendUtf8(text, c >= 0xD800 && c < 0xE000 ? char32_t{0xFFFD} : c);
    }
    if (at < bytes.size()) {
        AppendUtf8(text, 0xFFFD);
    }
    return text;
}

// A password as read, and whether its bytes are UTF-8 already (a file that says so with its
// byte-order mark) or still the user's locale's.
struct GivenPassword {
    std::string text;
    bool utf8 = false;
};

// The first line of a password given as bytes (a file, standard input) without its line end, LF
// or CR LF, read as Windows editors save text: UTF-8 after its byte-order mark, UTF-16 after its
// mark (Notepad's "Unicode"), else bytes in the locale's code page (Notepad's "ANSI"; UTF-8 without
// a mark is told from them later). One reading for every source, so that a password sealed from
// one opens from the other. Only the first line is read; the bytes go through buffers that are
// wiped whenever they are outgrown.
GivenPassword FirstLineOfText(std::istream& in, const std::string& where) {
    std::streambuf& source = *in.rdbuf();
    std::string bytes;
    bytes.reserve(PasswordRoom);
    const auto next = [&source](int& c) {
        c = source.sbumpc();
        return c != std::char_traits<char>::eof();
    };
    // The mark, byte by byte: what is not one is the line's start.
    constexpr std::string_view marks[] = {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
    std::string_view mark;
    int c = 0;
    while (bytes.size() < 3 && next(c)) {
        platform::AppendWiping(bytes, std::char_traits<char>::to_char_type(c));
        const auto isStart = [&](std::string_view m) { return m.starts_with(bytes); };
        const auto whole = [&](std::string_view m) { return m == bytes; };
        if (const auto* found = std::find_if(std::begin(marks), std::end(marks), whole);
            found != std::end(marks)) {
            mark = *found;
            bytes.clear();
            break;
        }
        if (std::none_of(std::begin(marks), std::end(marks), isStart) || c == '\n') {
            break;
        }
    }
    const bool utf16 = mark.size() == 2;
    const ByteOrder order = mark == "\xFF\xFE" ? ByteOrder::Little : ByteOrder::Big;
    // A line end is LF: one byte, or a UTF-16 unit.
    const auto ended = [&] {
        if (!utf16) {
            return !bytes.empty() && bytes.back() == '\n';
        }
        if (bytes.size() < 2 || bytes.size() % 2 != 0) {
            return false;
        }
        const char* unit = bytes.data() + bytes.size() - 2;
        return order == ByteOrder::Little ? unit[0] == '\n' && unit[1] == '\0'
                                          : unit[0] == '\0' && unit[1] == '\n';
    };
    while (!ended() && next(c)) {
        platform::AppendWiping(bytes, std::char_traits<char>::to_char_type(c));
    }
    std::string line = utf16 ? Utf16ToUtf8(bytes, order) : std::string(bytes);
    platform::SecureWipe(bytes);
    if (line.ends_with('\n')) {
        line.pop_back();
    }
    if (line.ends_with('\r')) {
        line.pop_back();
    }
    return {NonEmpty(std::move(line), where), !mark.empty()};
}

GivenPassword FromFile(const std::string& file) {
    // What the stream reads passes through a buffer of ours, wiped once the stream is gone: the
    // stream's own would be freed with the password in it. Lent before the stream is opened, as a
    // file stream takes a buffer only then.
    std::array<char, 4096> buffer{};
    const platform::WipeOnExit wipeBuffer(buffer);
    std::ifstream in;
    in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    in.open(std::filesystem::u8path(file), std::ios::binary);
    if (!in) {
        throw UsageError(Format(Tr("cannot read the password file '{0}'"), {file}));
    }
    // Read no further than the limit (a device that never ends, a file that is no password
    // file), then its first line, read as every password source is.
    std::string bytes = BytesUpTo(in, PasswordFileLimit);
    const platform::WipeOnExit wipeBytes(bytes);
    if (bytes.size() > PasswordFileLimit) {
        throw UsageError(
            Format(Tr("the password file '{0}' holds more than 64 KiB: that is no password file"),
                   {file}),
            Tr("give a file whose first line is the password"));
    }
    ViewBuffer view(bytes);
    std::istream held(&view);
    return FirstLineOfText(held, Format(Tr("the first line of '{0}'"), {file}));
}

std::string FromEnvironment(const std::string& name) {
    auto value = platform::EnvironmentText(name);
    // Read once; the editor and anything else started later get no copy of it.
    platform::RemoveFromEnvironment(name);
    if (!value) {
        throw UsageError(Format(Tr("the environment variable {0} is not set"), {name}));
    }
    return NonEmpty(std::move(value), Format(Tr("the environment variable {0}"), {name}));
}

std::string FromTerminal(const std::string& prompt) {
    auto typed = platform::ReadLineWithoutEcho(prompt);
    if (!typed) {
        throw UsageError(Tr("--ask needs a terminal, and this process has none"),
                         Tr("in scripts use --password-stdin, --password-file or --password-env"));
    }
    return NonEmpty(std::move(typed), Tr("the line typed"));
}

// A mistyped password that seals files would lock them away under a key nobody knows: first, as
// typed, must be typed again.
std::string Confirmed(std::string first, const std::string& again) {
    const platform::WipeOnExit wipeFirst(first);
    std::string second = FromTerminal(again);
    const platform::WipeOnExit wipeSecond(second);
    if (first != second) {
        throw UsageError(Tr("the two passwords typed differ; nothing was changed"));
    }
    return std::string(first); // a copy: both locals are wiped
}

std::string ConfirmedFromTerminal(const std::string& prompt, const std::string& again) {
    return Confirmed(FromTerminal(prompt), again);
}

} // namespace

namespace {

enum class Role { Given, Sealing, New, Old };

std::string AskFor(Role role) {
    switch (role) {
    case Role::Sealing:
        return ConfirmedFromTerminal(Tr("Password: "), Tr("Repeat the password: "));
    case Role::New:
        return ConfirmedFromTerminal(Tr("New password: "), Tr("Repeat the new password: "));
    case Role::Old:
        return FromTerminal(Tr("Old password: "));
    case Role::Given:
        break;
    }
    return FromTerminal(Tr("Password: "));
}

// The password as the user gave it, in the locale's bytes where they came as bytes.
std::optional<GivenPassword> ReadGivenPassword(const PasswordOption& option,
                                               std::istream& standardInput, Role role) {
    switch (option.source) {
    case PasswordSource::None:
        return std::nullopt;
    case PasswordSource::File:
        return FromFile(option.argument);
    case PasswordSource::Stdin:
        return FirstLineOfText(standardInput, Tr("the first line of standard input"));
    case PasswordSource::Env:
        return GivenPassword{FromEnvironment(option.argument)};
    case PasswordSource::Ask:
        return GivenPassword{AskFor(role)};
    }
    return std::nullopt;
}

} // namespace

namespace {

std::optional<std::string> ReadAsText(const PasswordOption& option, std::istream& standardInput,
                                      Role role) {
    std::optional<GivenPassword> given = ReadGivenPassword(option, standardInput, role);
    if (!given) {
        return std::nullopt;
    }
    const platform::WipeOnExit wipeGiven(given->text);
    if (given->utf8) {
        return std::string(given->text); // a copy: the read one is wiped
    }
    return platform::LocaleTextToUtf8(given->text);
}

} // namespace

std::optional<std::string> ReadPassword(const PasswordOption& option, std::istream& standardInput,
                                        PasswordPurpose purpose) {
    const Role role = purpose == PasswordPurpose::Sealing     ? Role::Sealing
                      : purpose == PasswordPurpose::Replacing ? Role::New
                                                              : Role::Given;
    return ReadAsText(option, standardInput, role);
}

std::optional<std::string> ReadOldPassword(const PasswordOption& option,
                                           std::istream& standardInput) {
    return ReadAsText(option, standardInput, Role::Old);
}

std::optional<std::string> AskIfThereIsATerminal(PasswordPurpose purpose) {
    const bool replacing = purpose == PasswordPurpose::Replacing;
    auto typed = platform::ReadLineWithoutEcho(replacing ? Tr("New password: ") : Tr("Password: "));
    if (!typed) {
        return std::nullopt;
    }
    std::string password =
        Confirmed(NonEmpty(std::move(typed), Tr("the line typed")),
                  replacing ? Tr("Repeat the new password: ") : Tr("Repeat the password: "));
    const platform::WipeOnExit wipePassword(password);
    return platform::LocaleTextToUtf8(password);
}

} // namespace cryptbf::cli
