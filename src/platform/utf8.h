// The UTF-8 form of one character, for the places that build UTF-8 text from UTF-16 units or a
// code page's characters (all inside the program; nothing here touches the system).
#pragma once

namespace cryptbf::platform {

// Calls put(byte) for each byte of c's UTF-8 form, c being a character (at most U+10FFFF, no
// surrogate), byte an unsigned value below 256.
template <class Put>
void PutUtf8(char32_t c, Put put) {
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0U | (c >> 6));
        put(0x80U | (c & 0x3FU));
    } else if (c < 0x10000) {
        put(0xE0U | (c >> 12));
        put(0x80U | ((c >> 6) & 0x3FU));
        put(0x80U | (c & 0x3FU));
    } else {
        put(0xF0U | (c >> 18));
        put(0x80U | ((c >> 12) & 0x3FU));
        put(0x80U | ((c >> 6) & 0x3FU));
        put(0x80U | (c & 0x3FU));
    }
}

} // namespace cryptbf::platform
