// The plain text of a file as characters, for a console that shows characters rather than bytes.
// Its first bytes settle the encoding as Windows' own tools read a text file: UTF-8 or UTF-16
// after its byte-order mark (the mark itself is not shown), else the system's code page. The text
// may come in pieces that split a character anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cryptbf::cli {

class TextDecoder final {
public:
    TextDecoder() = default;
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    // The UTF-8 text of the next piece; a character split at its end waits for the next one.
    // Bytes that are no character of the encoding come out as U+FFFD.
    std::string Decode(std::string_view piece);
    // The end of the text: what waits (a character cut short, a text of one or two bytes).
    std::string Finish();

private:
    enum class Encoding : std::uint8_t { Unsettled, CodePage, Utf8, Utf16Le, Utf16Be };

    // What the pending bytes give once the encoding is settled; last: nothing more comes.
    std::string DecodeSettled(bool last);

    Encoding m_encoding = Encoding::Unsettled;
    std::uint32_t m_codePage = 0;
    std::string m_pending; // bytes of a character not yet complete (or of the mark)
};

} // namespace cryptbf::cli
