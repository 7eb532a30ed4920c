#include "ini/ini_text.h"

#include <cstddef>
#include <vector>

namespace cryptbf::ini {
namespace {

constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

// Offsets into the text, so that a change can be made in place.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

std::string_view Slice(std::string_view text, Span span) {
    return text.substr(span.begin, span.end - span.begin);
}

struct Entry {
    Span name;
    std::optional<Span> value; // trimmed; absent without '='
    std::size_t lineEnd = 0;   // just past the line's content (before its line end)
    std::size_t nextLine = 0;  // just past the line's line end
};

struct Section {
    Span name;
    bool hasHeader = false;
    std::size_t headerNextLine = 0; // just past the header line's line end
    std::size_t headerLineEnd = 0;
    std::vector<Entry> entries;
};

struct Parsed {
    std::size_t contentBegin = 0;  // after a byte-order mark
    std::vector<Section> sections; // sections[0] is the part before the first header
};

Span SpanOf(const Line& line, std::string_view part) {
    const auto begin = static_cast<std::size_t>(line.OffsetOf(part));
    return {begin, begin + part.size()};
}

Parsed Parse(std::string_view text) {
    Parsed parsed;
    if (text.starts_with(Utf8ByteOrderMark)) {
        parsed.contentBegin = Utf8ByteOrderMark.size();
    }
    parsed.sections.emplace_back();
    LineReader reader([&](const Line& line) {
        const auto next = static_cast<std::size_t>(line.begin + line.raw.size());
        const std::size_t end = next - line.lineEnd.size();
        if (line.kind == LineKind::Section) {
            Section section;
            section.hasHeader = true;
            section.name = SpanOf(line, line.name);
            section.headerLineEnd = end;
            section.headerNextLine = next;
            parsed.sections.push_back(section);
        } else if (line.kind == LineKind::Entry) {
            Entry entry;
            entry.name = SpanOf(line, line.name);
            if (line.value) {
                entry.value = SpanOf(line, *line.value);
            }
            entry.lineEnd = end;
            entry.nextLine = next;
            parsed.sections.back().entries.push_back(entry);
        }
        return true;
    });
    reader.Feed(text);
    reader.Finish();
    return parsed;
}

const Section* FindSection(std::string_view text, const Parsed& parsed, std::string_view name) {
    const std::string_view wanted = Trimmed(name);
    for (const Section& section : parsed.sections) {
        if (NamesMatch(Slice(text, section.name), wanted)) {
            return &section;
        }
    }
    return nullptr;
}

const Entry* FindEntry(std::string_view text, const Section& section, std::string_view name) {
    const std::string_view wanted = Trimmed(name);
    for (const Entry& entry : section.entries) {
        if (NamesMatch(Slice(text, entry.name), wanted)) {
            return &entry;
        }
    }
    return nullptr;
}

std::string_view WithoutQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::string_view LineEndOf(std::string_view text) {
    const std::size_t at = text.find_first_of("\r\n");
    if (at == std::string_view::npos) {
        return "\r\n";
    }
    if (text[at] == '\r') {
        return text.substr(at, at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1);
    }
    return "\n";
}

bool HoldsLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string Replaced(std::string_view text, std::size_t at, std::size_t length,
                     std::string_view with) {
    std::string result;
    result.reserve(text.size() - length + with.size());
    result.append(text.substr(0, at));
    result.append(with);
    result.append(text.substr(at + length));
    return result;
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

SetResult SetValue(std::string_view text, std::string_view section, std::string_view key,
                   std::string_view value) {
    const std::string_view sectionName = Trimmed(section);
    const std::string_view keyName = Trimmed(key);
    if (HoldsLineBreakOrNul(sectionName)) {
        throw InvalidIniText("a section name cannot hold a line break or a NUL byte");
    }
    if (keyName.empty()) {
        throw InvalidIniText("a key name cannot be empty");
    }
    if (HoldsLineBreakOrNul(keyName) || keyName.find('=') != std::string_view::npos ||
        keyName.front() == '[' || keyName.starts_with(Utf8ByteOrderMark)) {
        // At the start of a text, a byte-order mark in front of the name would be read as the
        // text's own.
        throw InvalidIniText("a key name cannot hold '=', a line break or a NUL byte, nor start "
                             "with '[' or a byte-order mark");
    }
    if (HoldsLineBreakOrNul(value)) {
        throw InvalidIniText("a value cannot hold a line break or a NUL byte");
    }
    // No reader sees blanks around a value; the profile functions' writer drops the leading ones.
    value = Trimmed(value);

    const Parsed parsed = Parse(text);
    const std::string_view lineEnd = LineEndOf(text);
    const Section* found = FindSection(text, parsed, sectionName);
    const std::string newEntry = std::string(keyName) + "=" + std::string(value);

    if (found == nullptr) {
        if (sectionName.empty()) {
            // The part before the first section exists in every text; this cannot happen.
            throw std::logic_error("the section before the first header was not found");
        }
        std::string added;
        if (text.size() > parsed.contentBegin && text.back() != '\r' && text.back() != '\n') {
            added += lineEnd;
        }
        added += "[" + std::string(sectionName) + "]" + std::string(lineEnd) + newEntry +
                 std::string(lineEnd);
        return {Replaced(text, text.size(), 0, added), SetOutcome::Added};
    }

    if (const Entry* entry = FindEntry(text, *found, keyName)) {
        if (entry->value) {
            const Span old = *entry->value;
            if (Slice(text, old) == value) {
                return {std::string(text), SetOutcome::Unchanged};
            }
            return {Replaced(text, old.begin, old.end - old.begin, value), SetOutcome::Changed};
        }
        // A name without '=': the profile functions give it the value.
        return {Replaced(text, entry->name.end, 0, "=" + std::string(value)), SetOutcome::Changed};
    }

    // After the section's last entry, or after its header, or at the start of the text.
    std::size_t lineContentEnd = parsed.contentBegin;
    std::size_t nextLine = parsed.contentBegin;
    if (!found->entries.empty()) {
        lineContentEnd = found->entries.back().lineEnd;
        nextLine = found->entries.back().nextLine;
    } else if (found->hasHeader) {
        lineContentEnd = found->headerLineEnd;
        nextLine = found->headerNextLine;
    } else {
        return {Replaced(text, parsed.contentBegin, 0, newEntry + std::string(lineEnd)),
                SetOutcome::Added};
    }
    if (nextLine == lineContentEnd) {
        // The anchor is the last line and has no line end: the new line gets one in front and,
        // like the line it follows, none after.
        return {Replaced(text, nextLine, 0, std::string(lineEnd) + newEntry), SetOutcome::Added};
    }
    return {Replaced(text, nextLine, 0, newEntry + std::string(lineEnd)), SetOutcome::Added};
}

} // namespace cryptbf::ini
