/*
 * Builds a JSON string literal by walking the input one UTF-8 sequence at a time. SequenceLength
 * judges the bytes at the front of what is left; JsonString copies, escapes or replaces them and
 * then drops them, so each round shortens the text by at least one byte and the loop ends.
 */
#include "cli/json_text.h"

#include <array>
#include <cstdint>

namespace cryptbf::cli {

namespace {

// The length of the well-formed UTF-8 sequence at the start of text, 0 when it is not one.
std::size_t SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    // The text must not be empty, as its first byte is read unchecked; JsonString calls only while
    // some is left.
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // C0 and C1 are not accepted as leads: they could only start an overlong form of an ASCII
        // character.
        length = 2;
        point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC, the
        // euro sign.
        point = (point << 6) | (byte(i) & 0x3Fu);
    }
    // An overlong form spells a code point in more bytes than it needs: E0 80 80 passes the loop
    // with point 0 and is refused here.
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
    return overlong || surrogate || point > 0x10FFFF ? 0 : length;
}

} // namespace

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    while (!text.empty()) {
        const std::size_t length = SequenceLength(text);
        if (length == 0) {
            // U+FFFD in UTF-8. Only one byte is dropped, so that a valid character right after a
            // bad byte is still read.
            json += "\xEF\xBF\xBD";
            text.remove_prefix(1);
            continue;
        }
        const char c = text[0];
        if (length > 1) {
            json.append(text.substr(0, length));
        } else if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (c == '\n') {
            json += "\\n";
        } else if (c == '\r') {
            json += "\\r";
        } else if (c == '\t') {
            json += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            constexpr std::array<char, 16> hex{'0', '1', '2', '3', '4', '5', '6', '7',
                                               '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
            const auto value = static_cast<unsigned char>(c);
            json += "\\u00";
            json += hex[value >> 4];
            json += hex[value & 0x0F];
        } else {
            json += c;
        }
        text.remove_prefix(length);
    }
    json += '"';
    return json;
}

} // namespace cryptbf::cli
