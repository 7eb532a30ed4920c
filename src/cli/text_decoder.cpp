#include "cli/text_decoder.h"

#include "platform/code_page.h"
#include "platform/secure_wipe.h"
#include "platform/utf8.h"

namespace cryptbf::cli {
namespace {

constexpr std::string_view Utf8Mark{"\xEF\xBB\xBF"};
constexpr std::string_view Utf16LeMark{"\xFF\xFE"};
constexpr std::string_view Utf16BeMark{"\xFE\xFF"};
constexpr std::string_view Replacement{"\xEF\xBF\xBD"}; // U+FFFD

void AppendUtf8(std::string& text, char32_t c) {
    platform::PutUtf8(c, [&text](char32_t byte) { text.push_back(static_cast<char>(byte)); });
}

// The bytes of a single-byte code page as UTF-8, a byte it leaves undefined as U+FFFD.
std::string FromCodePage(std::string_view bytes, std::uint32_t codePage) {
    if (auto text = platform::CodePageToUtf8(bytes, codePage)) {
        return std::move(*text);
    }
    std::string text;
    for (const char byte : bytes) {
        const auto one = platform::CodePageToUtf8(std::string_view(&byte, 1), codePage);
        text += one ? *one : std::string(Replacement);
    }
    return text;
}

// How many bytes at the end of text begin a UTF-8 character that is not complete yet.
std::size_t CutUtf8Tail(std::string_view text) {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue; // a continuation byte: the lead is further back
        }
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

bool IsShorterPrefixOf(std::string_view start, std::string_view mark) {
    return start.size() < mark.size() && mark.starts_with(start);
}

} // namespace

TextDecoder::~TextDecoder() {
    platform::SecureWipe(m_pending);
}

std::string TextDecoder::Decode(std::string_view piece) {
    m_pending.append(piece);
    if (m_encoding == Encoding::Unsettled) {
        if (IsShorterPrefixOf(m_pending, Utf8Mark) || IsShorterPrefixOf(m_pending, Utf16LeMark) ||
            IsShorterPrefixOf(m_pending, Utf16BeMark)) {
            return {}; // a mark may be coming
        }
        if (m_pending.starts_with(Utf8Mark)) {
            m_encoding = Encoding::Utf8;
            m_pending.erase(0, Utf8Mark.size());
        } else if (m_pending.starts_with(Utf16LeMark)) {
            m_encoding = Encoding::Utf16Le;
            m_pending.erase(0, Utf16LeMark.size());
        } else if (m_pending.starts_with(Utf16BeMark)) {
            m_encoding = Encoding::Utf16Be;
            m_pending.erase(0, Utf16BeMark.size());
        } else {
            m_encoding = Encoding::CodePage;
            m_codePage = platform::SystemCodePage();
        }
    }
    return DecodeSettled(false);
}

std::string TextDecoder::Finish() {
    if (m_encoding == Encoding::Unsettled) {
        m_encoding = Encoding::CodePage;
        m_codePage = platform::SystemCodePage();
    }
    return DecodeSettled(true);
}

std::string TextDecoder::DecodeSettled(bool last) {
    std::string text;
    switch (m_encoding) {
    case Encoding::Unsettled:
    case Encoding::CodePage:
        text = FromCodePage(m_pending, m_codePage);
        platform::SecureWipe(m_pending);
        return text;
    case Encoding::Utf8: {
        // Bytes that are no UTF-8 pass on: the console shows them as U+FFFD.
        const std::size_t tail = last ? 0 : CutUtf8Tail(m_pending);
        text.assign(m_pending, 0, m_pending.size() - tail);
        m_pending.erase(0, m_pending.size() - tail);
        return text;
    }
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        break;
    }
    const bool littleEndian = m_encoding == Encoding::Utf16Le;
    const auto unitAt = [&](std::size_t at) {
        const auto first = static_cast<unsigned char>(m_pending[at]);
        const auto second = static_cast<unsigned char>(m_pending[at + 1]);
        return static_cast<char32_t>(littleEndian ? first | (second << 8) : (first << 8) | second);
    };
    std::size_t at = 0;
    while (at + 2 <= m_pending.size()) {
        const char32_t unit = unitAt(at);
        const bool high = unit >= 0xD800 && unit < 0xDC00;
        if (high && at + 4 > m_pending.size() && !last) {
            break; // its low half is in the next piece
        }
        if (high && at + 4 <= m_pending.size()) {
            const char32_t low = unitAt(at + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                at += 4;
                continue;
            }
        }
        if (unit >= 0xD800 && unit < 0xE000) {
            text += Replacement; // half of a pair without the other
        } else {
            AppendUtf8(text, unit);
        }
        at += 2;
    }
    if (last && at < m_pending.size()) {
        text += Replacement; // an odd byte at the end
        at = m_pending.size();
    }
    m_pending.erase(0, at);
    return text;
}

} // namespace cryptbf::cli
