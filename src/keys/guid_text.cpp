/*
 * Turns the 16 bytes of a GUID into braced text by appending two digits per byte, reversing the
 * bytes of the first three fields.
 */
#include "keys/guid_text.h"

namespace cryptbf {
namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

void AppendByte(std::string& text, std::uint8_t byte) {
    text += HexDigits[byte >> 4];
    text += HexDigits[byte & 0x0F];
}

// A little-endian field of the given width, written as a number.
void AppendField(std::string& text, const platform::GuidBytes& guid, std::size_t first,
                 std::size_t width) {
    // Testing before decrementing lets the unsigned index reach 0: bytes 78 56 34 12 come out as
    // 12345678.
    for (std::size_t i = width; i-- > 0;) {
        AppendByte(text, guid[first + i]);
    }
}

} // namespace

std::string GuidText(const platform::GuidBytes& guid) {
    std::string text;
    text.reserve(GuidTextLength);
    text += '{';
    AppendField(text, guid, 0, 4);
    text += '-';
    AppendField(text, guid, 4, 2);
    text += '-';
    AppendField(text, guid, 6, 2);
    text += '-';
    AppendByte(text, guid[8]);
    AppendByte(text, guid[9]);
    text += '-';
    // Six bytes give the last 12 digits.
    for (std::size_t i = 10; i < guid.size(); ++i) {
        AppendByte(text, guid[i]);
    }
    text += '}';
    return text;
}

} // namespace cryptbf
