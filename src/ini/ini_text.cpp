#include "ini/ini_text.h"

#include <cstddef>
#include <utility>

namespace cryptbf::ini {

namespace {

std::string ProblemInEnglish(InvalidIniText::Problem problem) {
    switch (problem) {
    case InvalidIniText::Problem::SectionName:
        return "a section name cannot hold a line break or a NUL byte";
    case InvalidIniText::Problem::EmptyKey:
        return "a key name cannot be empty";
    case InvalidIniText::Problem::KeyName:
        return "a key name cannot hold '=', a line break or a NUL byte, nor start with '[' or a "
               "byte-order mark";
    case InvalidIniText::Problem::Value:
        break;
    }
    return "a value cannot hold a line break or a NUL byte";
}

} // namespace

InvalidIniText::InvalidIniText(Problem problem)
    : std::invalid_argument(ProblemInEnglish(problem)), m_problem(problem) {}

namespace {

constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

std::string_view WithoutQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

bool HoldsLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The value may be a secret: it is overwritten before its memory is given back.
void Wipe(std::string& text) {
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[i] = '\0';
    }
    text.clear();
}

} // namespace

ValueFinder::ValueFinder(std::string_view section, std::string_view key)
    : m_section(Trimmed(section)), m_key(Trimmed(key)),
      // The lines before the first header form the section with the empty name.
      m_place(m_section.empty() ? Place::InSection : Place::BeforeSection) {}

bool ValueFinder::Take(const Line& line) {
    switch (m_place) {
    case Place::BeforeSection:
        if (line.kind == LineKind::Section && NamesMatch(line.name, m_section)) {
            m_place = Place::InSection;
        }
        break;
    case Place::InSection:
        // Only the first section of the name is looked at, and in it the first entry of the name.
        if (line.kind == LineKind::Section) {
            m_place = Place::Settled;
        } else if (line.kind == LineKind::Entry && NamesMatch(line.name, m_key)) {
            if (line.value) {
                m_value = std::string(WithoutQuotes(*line.value));
            }
            m_place = Place::Settled;
        }
        break;
    case Place::Settled:
        break;
    }
    return m_place != Place::Settled;
}

std::optional<std::string> GetValue(std::string_view text, std::string_view section,
                                    std::string_view key) {
    ValueFinder finder(section, key);
    LineReader reader([&](const Line& line) { return finder.Take(line); });
    if (reader.Feed(text)) {
        reader.Finish();
    }
    return finder.Value();
}

ValueSetter::ValueSetter(std::string_view section, std::string_view key, std::string_view value,
                         Write write)
    : m_write(std::move(write)), m_section(Trimmed(section)), m_key(Trimmed(key)),
      // No reader sees blanks around a value; the profile functions' writer drops the leading ones.
      m_value(Trimmed(value)),
      // The lines before the first header form the section with the empty name; an entry added to
      // it before any other goes at the very start (after a byte-order mark).
      m_place(m_section.empty() ? Place::InSection : Place::BeforeSection) {
    if (HoldsLineBreakOrNul(m_section)) {
        throw InvalidIniText(InvalidIniText::Problem::SectionName);
    }
    if (m_key.empty()) {
        throw InvalidIniText(InvalidIniText::Problem::EmptyKey);
    }
    if (HoldsLineBreakOrNul(m_key) || m_key.find('=') != std::string::npos ||
        m_key.front() == '[' || m_key.starts_with(Utf8ByteOrderMark)) {
        // At the start of a text, a byte-order mark in front of the name would be read as the
        // text's own.
        throw InvalidIniText(InvalidIniText::Problem::KeyName);
    }
    if (HoldsLineBreakOrNul(value)) {
        throw InvalidIniText(InvalidIniText::Problem::Value);
    }
}

ValueSetter::~ValueSetter() {
    Wipe(m_value);
    Wipe(m_held);
}

bool ValueSetter::Emit(std::string_view bytes) {
    if (!m_failed && !bytes.empty() && !m_write(bytes)) {
        m_failed = true;
    }
    return !m_failed;
}

bool ValueSetter::EmitHeld() {
    const bool written = Emit(m_held);
    Wipe(m_held);
    return written;
}

bool ValueSetter::Take(const Line& line) {
    std::string_view raw = line.raw;
    if (line.begin == 0) {
        if (!line.lineEnd.empty()) {
            m_lineEnd = line.lineEnd;
        }
        // Written at once: whatever is added goes after it.
        if (raw.starts_with(Utf8ByteOrderMark)) {
            raw.remove_prefix(Utf8ByteOrderMark.size());
            if (!Emit(Utf8ByteOrderMark)) {
                return false;
            }
        }
    }
    m_textEndsOpen = line.lineEnd.empty() && !line.content.empty();
    switch (m_place) {
    case Place::BeforeSection:
        if (line.kind == LineKind::Section && NamesMatch(line.name, m_section)) {
            m_place = Place::InSection;
            m_anchored = true;
            m_anchorEnded = !line.lineEnd.empty();
        }
        return Emit(raw);
    case Place::InSection:
        return TakeInSection(line, raw);
    case Place::Done:
        break;
    }
    return Emit(raw);
}

bool ValueSetter::TakeInSection(const Line& line, std::string_view raw) {
    switch (line.kind) {
    case LineKind::Blank:
        // Whether the entry goes before it is known at the next header or entry.
        m_held.append(raw);
        return !m_failed;
    case LineKind::Section:
        // Only the first section of the name is looked at: the entry is missing.
        m_place = Place::Done;
        m_outcome = SetOutcome::Added;
        return AddEntry() && EmitHeld() && Emit(raw);
    case LineKind::Entry:
        break;
    }
    if (!EmitHeld()) {
        return false;
    }
    if (!NamesMatch(line.name, m_key)) {
        m_anchored = true;
        m_anchorEnded = !line.lineEnd.empty();
        return Emit(raw);
    }
    return TakeEntry(line, raw);
}

// The first entry of the name in the section: the new value takes the old one's place, or
// follows the name that has no '=' (the profile functions give it the value).
bool ValueSetter::TakeEntry(const Line& line, std::string_view raw) {
    m_place = Place::Done;
    if (line.value && *line.value == m_value) {
        return Emit(raw);
    }
    m_outcome = SetOutcome::Changed;
    const std::string_view old = line.value ? *line.value : line.name.substr(line.name.size());
    const auto at = static_cast<std::size_t>(old.data() - raw.data());
    return Emit(raw.substr(0, at)) && (line.value || Emit("=")) && Emit(m_value) &&
           Emit(raw.substr(at + old.size()));
}

// The new entry after the section's last entry, or its header, or at the start of the text.
bool ValueSetter::AddEntry() {
    if (m_anchored && !m_anchorEnded) {
        // That line is the last and has no line end: the new line gets one in front and, like
        // the line it follows, none after.
        return Emit(m_lineEnd) && Emit(m_key) && Emit("=") && Emit(m_value);
    }
    return Emit(m_key) && Emit("=") && Emit(m_value) && Emit(m_lineEnd);
}

bool ValueSetter::Finish() {
    const Place place = m_place;
    m_place = Place::Done;
    switch (place) {
    case Place::BeforeSection:
        // A missing section is added at the end, on a line of its own.
        m_outcome = SetOutcome::Added;
        return (!m_textEndsOpen || Emit(m_lineEnd)) && Emit("[") && Emit(m_section) && Emit("]") &&
               Emit(m_lineEnd) && Emit(m_key) && Emit("=") && Emit(m_value) && Emit(m_lineEnd);
    case Place::InSection:
        m_outcome = SetOutcome::Added;
        return AddEntry() && EmitHeld();
    case Place::Done:
        break;
    }
    return !m_failed;
}

SetResult SetValue(std::string_view text, std::string_view section, std::string_view key,
                   std::string_view value) {
    SetResult result;
    ValueSetter setter(section, key, value, [&](std::string_view bytes) {
        result.text.append(bytes);
        return true;
    });
    // Sized once: no smaller buffer holding part of the text is freed unwiped.
    result.text.reserve(text.size() + MostBytesAdded(section, key, value));
    LineReader reader([&](const Line& line) { return setter.Take(line); });
    reader.Feed(text);
    reader.Finish();
    setter.Finish();
    result.outcome = setter.Outcome();
    return result;
}

std::size_t MostBytesAdded(std::string_view section, std::string_view key, std::string_view value) {
    constexpr std::size_t lineEnd = 2;
    return lineEnd + (1 + section.size() + 1 + lineEnd) + (key.size() + 1 + value.size() + lineEnd);
}

TextEncoding EncodingOf(std::string_view head) {
    if (head.starts_with(Utf8ByteOrderMark)) {
        return TextEncoding::Utf8;
    }
    if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) {
        return TextEncoding::Utf16;
    }
    return TextEncoding::CodePage;
}

} // namespace cryptbf::ini
