// One value of an INI text (the plain text of a protected configuration file), read and changed
// the way the terminals' Windows profile functions (GetPrivateProfileString,
// WritePrivateProfileString) read the file, while every other byte of the text stays as it was.
//
// The rules, each checked against those functions (tests/ini):
// - a line ends at CR, LF or CR LF; blanks (space, tab, VT, FF, and the byte 0x1A) around a line,
//   a name and a value are ignored;
// - a line that starts with '[' and holds a ']' opens a section, named by what lies between the
//   '[' and the last ']'; the lines before the first section form the section with the empty name;
// - any other non-blank line is an entry: its name is what precedes the first '=' (the whole line
//   when there is none), its value what follows. Lines starting with ';' or '#' are entries too:
//   the profile functions have no comments, a comment is merely a name nobody asks for;
// - names match with the case of ASCII letters ignored and every other byte compared as it is
//   (the profile functions fold no other letters); the first section of a name is the only one
//   looked at, and in it the first entry of a name wins;
// - a value enclosed in a pair of the same quote character (' or ") is read without them.
//
// Names and values are bytes in the text's own encoding (a code page, or UTF-8 after a byte-order
// mark); nothing here converts them. A UTF-8 byte-order mark at the start is kept and skipped.
#pragma once

#include "ini/ini_lines.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cryptbf::ini {

// The value of key in section as the profile functions read it; nullopt when there is no such
// section, no such entry in its first occurrence, or the entry has no '='.
std::optional<std::string> GetValue(std::string_view text, std::string_view section,
                                    std::string_view key);

// GetValue for a text that comes in pieces: takes the lines of a LineReader one by one.
class ValueFinder final {
public:
    ValueFinder(std::string_view section, std::string_view key);
    // False once the answer is settled: no later line changes it.
    bool Take(const Line& line);
    // What GetValue gives for the lines taken.
    const std::optional<std::string>& Value() const { return m_value; }
    std::optional<std::string>& Value() { return m_value; }

private:
    enum class Place : std::uint8_t { BeforeSection, InSection, Settled };
    std::string m_section;
    std::string m_key;
    Place m_place = Place::BeforeSection;
    std::optional<std::string> m_value;
};

// What a text's first bytes say of its encoding, as the profile functions read it: UTF-8 after its
// byte-order mark, UTF-16 after one of its marks (either way round; not read here), else the
// reader's legacy code page. EncodingHeadSize bytes tell it; a shorter text is its whole self.
enum class TextEncoding : std::uint8_t { Utf8, Utf16, CodePage };
inline constexpr std::size_t EncodingHeadSize = 3;
TextEncoding EncodingOf(std::string_view head);

// A name or value that cannot be written into an INI line (it would end the line, or be read
// back as something else).
class InvalidIniText final : public std::invalid_argument {
public:
    // What cannot be written, for a front end to word in its user's language.
    enum class Problem : std::uint8_t { SectionName, EmptyKey, KeyName, Value };

    // what() says it in English.
    explicit InvalidIniText(Problem problem);
    Problem What() const noexcept { return m_problem; }

private:
    Problem m_problem;
};

enum class SetOutcome { Changed, Added, Unchanged };

struct SetResult {
    std::string text;
    SetOutcome outcome = SetOutcome::Unchanged;
};

// The text with key in section set to value. An entry that exists gets the new value in place of
// the old one (its name, the blanks around it, its line end stay); a missing entry is added after
// the last entry of the section; a missing section is added at the end, the empty-named section
// at the start. New lines end as the text's first line does (CR LF when it has none). Blanks
// around value are dropped: no reader sees them. Throws InvalidIniText for a
// section or key that is empty after trimming (the key) or holds CR, LF or NUL, a key holding
// '=' or starting with '[' or a UTF-8 byte-order mark, and a value holding CR, LF or NUL.
SetResult SetValue(std::string_view text, std::string_view section, std::string_view key,
                   std::string_view value);
// The most bytes SetValue adds to a text: a new section at the end of one whose last line has no
// line end (a line end, the header and its line end, the entry and its line end).
std::size_t MostBytesAdded(std::string_view section, std::string_view key, std::string_view value);

// SetValue for a text that comes in pieces: takes the lines of a LineReader one by one and writes
// the new text on as it goes, each line's bytes as they stand but the one that changes. Only the
// blank lines after the section's last entry are held, until the next header or the end shows
// whether the entry is added before them; the line ends of new lines are those of the first line.
class ValueSetter final {
public:
    // Takes the next bytes of the new text; false when they cannot be taken.
    using Write = std::function<bool(std::string_view bytes)>;

    // Throws InvalidIniText as SetValue does.
    ValueSetter(std::string_view section, std::string_view key, std::string_view value,
                Write write);
    // Overwrites the value and the lines it holds.
    ~ValueSetter();
    ValueSetter(const ValueSetter&) = delete;
    ValueSetter& operator=(const ValueSetter&) = delete;

    // False once write has failed.
    bool Take(const Line& line);
    // After the last line: adds the entry, or its section, when missing. False as Take.
    bool Finish();
    // Settled by Finish, or earlier by the entry's line. Unchanged until then.
    SetOutcome Outcome() const { return m_outcome; }
    // The entry has the value already: the new text is the old one.
    bool FoundUnchanged() const {
        return m_place == Place::Done && m_outcome == SetOutcome::Unchanged;
    }

private:
    enum class Place : std::uint8_t { BeforeSection, InSection, Done };
    bool Emit(std::string_view bytes);
    bool EmitHeld();
    bool TakeInSection(const Line& line, std::string_view raw);
    bool TakeEntry(const Line& line, std::string_view raw);
    bool AddEntry();

    Write m_write;
    std::string m_section;
    std::string m_key;
    std::string m_value;
    Place m_place = Place::BeforeSection;
    SetOutcome m_outcome = SetOutcome::Unchanged;
    std::string m_lineEnd = "\r\n"; // the first line's, once it is known
    std::string m_held;             // blank lines after the section's last entry
    bool m_anchored = false;        // the section has a header or an entry the new one would follow
    bool m_anchorEnded = true;      // that line has a line end
    bool m_textEndsOpen = false;    // the last line has content and no line end
    bool m_failed = false;
};

} // namespace cryptbf::ini
