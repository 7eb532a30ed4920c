#include "ini/ini_text.h"

#include <cstddef>
#include <vector>

namespace cryptbf::ini {
namespace {

constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

// The profile functions' blanks: the C blanks and 0x1A, the old end-of-file byte.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n' || c == '\x1A';
}

// Offsets into the text, so that a change can be made in place.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

Span Trimmed(std::string_view text, Span span) {
    while (span.begin < span.end && IsBlank(text[span.begin])) {
        ++span.begin;
    }
    while (span.end > span.begin && IsBlank(text[span.end - 1])) {
        --span.end;
    }
    return span;
}

std::string_view Trimmed(std::string_view name) {
    const Span span = Trimmed(name, Span{0, name.size()});
    return name.substr(span.begin, span.end - span.begin);
}

std::string_view Slice(std::string_view text, Span span) {
    return text.substr(span.begin, span.end - span.begin);
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool NamesMatch(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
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

Parsed Parse(std::string_view text) {
    Parsed parsed;
    if (text.starts_with(Utf8ByteOrderMark)) {
        parsed.contentBegin = Utf8ByteOrderMark.size();
    }
    parsed.sections.emplace_back();
    std::size_t pos = parsed.contentBegin;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') {
            ++end;
        }
        std::size_t next = end;
        if (next < text.size()) {
            next +=
                (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2U : 1U;
        }
        const Span line = Trimmed(text, Span{pos, end});
        if (line.begin < line.end) {
            const std::string_view content = Slice(text, line);
            const std::size_t close = content.rfind(']');
            if (content.front() == '[' && close != std::string_view::npos) {
                Section section;
                section.hasHeader = true;
                section.name = Trimmed(text, Span{line.begin + 1, line.begin + close});
                section.headerLineEnd = end;
                section.headerNextLine = next;
                parsed.sections.push_back(section);
            } else {
                Entry entry;
                entry.lineEnd = end;
                entry.nextLine = next;
                const std::size_t equals = content.find('=');
                if (equals == std::string_view::npos) {
                    entry.name = line;
                } else {
                    entry.name = Trimmed(text, Span{line.begin, line.begin + equals});
                    entry.value = Trimmed(text, Span{line.begin + equals + 1, line.end});
                }
                parsed.sections.back().entries.push_back(entry);
            }
        }
        pos = next;
    }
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

std::optional<std::string> GetValue(std::string_view text, std::string_view section,
                                    std::string_view key) {
    const Parsed parsed = Parse(text);
    const Section* found = FindSection(text, parsed, section);
    if (found == nullptr) {
        return std::nullopt;
    }
    const Entry* entry = FindEntry(text, *found, key);
    if (entry == nullptr || !entry->value) {
        return std::nullopt;
    }
    return std::string(WithoutQuotes(Slice(text, *entry->value)));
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
