// The lines of an INI text, split and read as the profile functions read them (the rules are
// listed in ini_text.h), from pieces of any size: a file is read while it is deciphered, without
// its whole text in memory, and the whole-text functions of ini_text.h read through the same code.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cryptbf::ini {

enum class LineKind : std::uint8_t { Blank, Section, Entry };

// One line. The views point into raw and are valid only while the line is being handed over.
struct Line final {
    LineKind kind = LineKind::Blank;
    std::uint64_t begin = 0; // where raw starts in the text
    // The line's bytes as they stand, its line end included (the first line's byte-order mark too).
    std::string_view raw;
    std::string_view content; // raw without the line end and a byte-order mark
    std::string_view lineEnd; // "\r\n", "\r", "\n", or empty for a last line without one
    // A section's name (between '[' and the last ']'), or an entry's (before the first '=', the
    // whole line without one); trimmed.
    std::string_view name;
    std::optional<std::string_view> value; // an entry's, after the first '=', trimmed

    // Where part (a view into raw) starts in the text.
    std::uint64_t OffsetOf(std::string_view part) const {
        return begin + static_cast<std::uint64_t>(part.data() - raw.data());
    }
};

// Hands each line of the text fed to it to onLine, which returns false when it needs no more.
class LineReader final {
public:
    using OnLine = std::function<bool(const Line& line)>;

    explicit LineReader(OnLine onLine);
    // Overwrites the part of a line it still holds.
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next piece of the text. False once onLine has asked for no more (the rest is ignored).
    bool Feed(std::string_view piece);
    // The text has ended: hands over a last line that has no line end. False as Feed.
    bool Finish();

private:
    bool Hand(std::string_view raw);
    void Carry(std::string_view more);
    void DropCarried();

    OnLine m_onLine;
    std::string m_carried; // the start of a line whose end has not come yet
    std::uint64_t m_offset = 0;
    bool m_stopped = false;
};

// Bytes the profile functions ignore around lines, names and values.
bool IsBlank(char c);
std::string_view Trimmed(std::string_view text);
// Names compare with the case of ASCII letters ignored, every other byte as it is.
bool NamesMatch(std::string_view a, std::string_view b);

} // namespace cryptbf::ini
