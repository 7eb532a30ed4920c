#include "ini/ini_lines.h"

#include <algorithm>
#include <utility>

namespace cryptbf::ini {
namespace {

constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

std::string_view LineEndOf(std::string_view raw) {
    // CR LF is tested first: such a line also ends with LF, and cutting one byte would leave the
    // CR in the content.
    if (raw.ends_with("\r\n")) {
        return raw.substr(raw.size() - 2);
    }
    if (raw.ends_with('\r') || raw.ends_with('\n')) {
        return raw.substr(raw.size() - 1);
    }
    // An empty view at raw's end, so that its pointer still lies inside raw.
    return raw.substr(raw.size());
}

} // namespace

// The profile functions' blanks: the C blanks and 0x1A, the old end-of-file byte.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n' || c == '\x1A';
}

std::string_view Trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool NamesMatch(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

LineReader::LineReader(OnLine onLine) : m_onLine(std::move(onLine)) {}

LineReader::~LineReader() {
    DropCarried();
}

void LineReader::DropCarried() {
    // The text may be a secret's: what is dropped is overwritten first.
    volatile char* bytes = m_carried.data();
    for (std::size_t i = 0; i < m_carried.size(); ++i) {
        bytes[i] = '\0';
    }
    m_carried.clear();
}

// Adds to the part of a line held. A part that outgrows its buffer moves to a larger one, and the
// old one is overwritten before it is freed.
void LineReader::Carry(std::string_view more) {
    if (m_carried.size() + more.size() > m_carried.capacity()) {
        std::string larger;
        larger.reserve(std::max(m_carried.capacity() * 2, m_carried.size() + more.size()));
        larger.append(m_carried);
        DropCarried();
        m_carried.swap(larger);
    }
    m_carried.append(more);
}

bool LineReader::Feed(std::string_view piece) {
    std::size_t pos = 0;
    // A CR that ended the last piece ends its line alone, or together with an LF that starts this.
    if (!m_stopped && !piece.empty() && m_carried.ends_with('\r')) {
        if (piece.front() == '\n') {
            Carry("\n");
            pos = 1;
        }
        m_stopped = !Hand(m_carried);
        DropCarried();
    }
    while (!m_stopped && pos < piece.size()) {
        const std::size_t at = piece.find_first_of("\r\n", pos);
        if (at == std::string_view::npos || (piece[at] == '\r' && at + 1 == piece.size())) {
            // The line goes on in the next piece (or a CR waits to see whether an LF follows).
            Carry(piece.substr(pos));
            break;
        }
        const std::size_t end = at + (piece[at] == '\r' && piece[at + 1] == '\n' ? 2 : 1);
        if (m_carried.empty()) {
            m_stopped = !Hand(piece.substr(pos, end - pos));
        } else {
            Carry(piece.substr(pos, end - pos));
            m_stopped = !Hand(m_carried);
            DropCarried();
        }
        pos = end;
    }
    return !m_stopped;
}

bool LineReader::Finish() {
    if (!m_stopped && !m_carried.empty()) {
        m_stopped = !Hand(m_carried);
    }
    DropCarried();
    return !m_stopped;
}

bool LineReader::Hand(std::string_view raw) {
    Line line;
    line.begin = m_offset;
    line.raw = raw;
    line.lineEnd = LineEndOf(raw);
    line.content = raw.substr(0, raw.size() - line.lineEnd.size());
    // Only the first line can see offset 0, since no empty raw is ever handed over. The mark
    // leaves content but still counts in raw and in the offsets.
    if (m_offset == 0 && line.content.starts_with(Utf8ByteOrderMark)) {
        line.content.remove_prefix(Utf8ByteOrderMark.size());
    }
    m_offset += raw.size();
    const std::string_view content = Trimmed(line.content);
    if (content.empty()) {
        line.kind = LineKind::Blank;
    } else if (const std::size_t close = content.rfind(']');
               content.front() == '[' && close != std::string_view::npos) {
        line.kind = LineKind::Section;
        // close is at least 1 here, as content starts with '['. "[ a]b ] x" gives the name "a]b".
        line.name = Trimmed(content.substr(1, close - 1));
    } else {
        line.kind = LineKind::Entry;
        const std::size_t equals = content.find('=');
        if (equals == std::string_view::npos) {
            // value stays nullopt, which differs from the empty value of "name=".
            line.name = content;
        } else {
            line.name = Trimmed(content.substr(0, equals));
            line.value = Trimmed(content.substr(equals + 1));
        }
    }
    return m_onLine(line);
}

} // namespace cryptbf::ini
