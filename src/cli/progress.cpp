#include "cli/progress.h"

#include "platform/console.h"

namespace cryptbf::cli {

namespace {

// A run shorter than this needs no progress line.
constexpr auto QuietSpan = std::chrono::seconds(1);

} // namespace

TerminalProgress::TerminalProgress(std::ostream& err)
    : m_err(err), m_enabled(platform::StandardErrorIsTerminal()),
      m_started(std::chrono::steady_clock::now()) {}

TerminalProgress::~TerminalProgress() {
    Erase();
}

void TerminalProgress::Starting(std::size_t index, std::size_t count, std::string_view source) {
    Erase();
    // The count is known once the walk has come to the end.
    m_line = "[" + std::to_string(index + 1) + (count != 0 ? "/" + std::to_string(count) : "") +
             "] " + std::string(source);
}

void TerminalProgress::Finished() {
    if (!m_enabled || std::chrono::steady_clock::now() - m_started < QuietSpan) {
        return;
    }
    m_err << '\r' << m_line << std::flush;
    m_shown = true;
}

void TerminalProgress::Erase() {
    if (m_shown) {
        // Carriage return and "erase to the end of the line".
        m_err << "\r\x1b[K" << std::flush;
        m_shown = false;
    }
}

} // namespace cryptbf::cli
