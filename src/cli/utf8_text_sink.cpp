#include "cli/utf8_text_sink.h"

#include "cli/text_code_page.h"
#include "platform/code_page.h"
#include "platform/secure_wipe.h"

#include <span>

namespace cryptbf::cli {

namespace {

// Enough for a byte-order mark.
constexpr std::size_t HeadSize = 3;
// A line longer than this is converted in pieces (a single-byte code page has no characters to
// cut).
constexpr std::size_t LongestLine = std::size_t{1} << 20;

// bytes in codePage as UTF-8; each byte the code page leaves undefined as U+FFFD.
std::string ToUtf8(std::string_view bytes, std::uint32_t codePage) {
    if (auto text = platform::CodePageToUtf8(bytes, codePage)) {
        return std::move(*text);
    }
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const char byte : bytes) {
        auto one = platform::CodePageToUtf8(std::string_view(&byte, 1), codePage);
        text += one ? *one : std::string("\xEF\xBF\xBD");
        platform::SecureWipe(one);
    }
    return text;
}

} // namespace

Utf8TextSink::Utf8TextSink(TextSink& out, std::optional<std::uint32_t> codePage)
    : m_out(out), m_codePage(codePage) {}

Utf8TextSink::~Utf8TextSink() {
    platform::SecureWipe(m_pending);
}

bool Utf8TextSink::Write(std::span<const std::byte> text) {
    m_pending.append(reinterpret_cast<const char*>(text.data()), text.size());
    if (!m_codePage && m_pending.size() < HeadSize) {
        return true;
    }
    if (!Settle()) {
        return false;
    }
    const std::size_t lineEnd = m_pending.rfind('\n');
    if (lineEnd == std::string::npos && m_pending.size() < LongestLine) {
        return true;
    }
    const std::size_t ready = lineEnd == std::string::npos ? m_pending.size() : lineEnd + 1;
    const bool passed = Pass(std::string_view(m_pending).substr(0, ready));
    // The rest moves to the front; the bytes behind it are wiped.
    std::string rest = m_pending.substr(ready);
    platform::SecureWipe(m_pending);
    m_pending = std::move(rest);
    return passed;
}

bool Utf8TextSink::Finish() {
    if (!Settle()) {
        return false;
    }
    const bool passed = m_pending.empty() || Pass(m_pending);
    platform::SecureWipe(m_pending);
    return passed;
}

bool Utf8TextSink::Settle() {
    if (m_utf16) {
        return false;
    }
    if (!m_codePage) {
        m_codePage = TextCodePage(m_pending);
        if (!m_codePage) {
            m_utf16 = true;
            return false;
        }
    }
    return true;
}

bool Utf8TextSink::Pass(std::string_view bytes) {
    if (*m_codePage == Utf8CodePage) {
        return m_out.Write(std::as_bytes(std::span(bytes)));
    }
    std::string text = ToUtf8(bytes, *m_codePage);
    const platform::WipeOnExit wipeText(text);
    return m_out.Write(std::as_bytes(std::span(text)));
}

} // namespace cryptbf::cli
