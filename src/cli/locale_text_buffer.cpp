/*
 * Gathers written text in m_pending and passes it to platform::WriteText up to the last line end;
 * the rest waits for more text or for sync, which writes it unfinished.
 */
#include "cli/locale_text_buffer.h"

namespace cryptbf::cli {

LocaleTextBuffer::int_type LocaleTextBuffer::overflow(int_type c) {
    // eof brings no character to store; not_eof turns it into a value that means success.
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    m_pending.push_back(traits_type::to_char_type(c));
    if (m_pending.back() == '\n') {
        WriteCompleteLines();
    }
    return c;
}

std::streamsize LocaleTextBuffer::xsputn(const char_type* text, std::streamsize count) {
    m_pending.append(text, static_cast<std::size_t>(count));
    WriteCompleteLines();
    return count;
}

int LocaleTextBuffer::sync() {
    if (!m_pending.empty()) {
        platform::WriteText(m_stream, m_pending);
        m_pending.clear();
    }
    return 0;
}

void LocaleTextBuffer::WriteCompleteLines() {
    const auto lastEnd = m_pending.rfind('\n');
    if (lastEnd == std::string::npos) {
        return;
    }
    // With "ab\ncd" pending, lastEnd is 2: "ab\n" goes out and "cd" stays.
    platform::WriteText(m_stream, std::string_view(m_pending).substr(0, lastEnd + 1));
    m_pending.erase(0, lastEnd + 1);
}

} // namespace cryptbf::cli
