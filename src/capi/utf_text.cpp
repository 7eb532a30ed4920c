#include "utf_text.h"

#include "platform/secure_wipe.h"
#include "platform/utf8.h"

namespace cryptbf::capi {

bool IsUtf8(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        std::size_t length = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1FU;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0FU;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07U;
        } else {
            return false;
        }
        if (bytes.size() - at < length) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(bytes[at + i]);
            if ((next & 0xC0U) != 0x80U) {
                return false;
            }
            c = (c << 6) | (next & 0x3FU);
        }
        const char32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            return false;
        }
        at += length;
    }
    return true;
}

bool Utf16ToUtf8(std::u16string_view utf16, std::string& utf8) {
    platform::SecureWipe(utf8);
    const auto put = [&](char32_t byte) {
        platform::AppendWiping(utf8, static_cast<char>(static_cast<unsigned char>(byte)));
    };
    for (std::size_t at = 0; at < utf16.size(); ++at) {
        char32_t c = utf16[at];
        if (c >= 0xD800 && c < 0xDC00) {
            if (at + 1 == utf16.size() || utf16[at + 1] < 0xDC00 || utf16[at + 1] >= 0xE000) {
                return false;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++at] - 0xDC00U);
        } else if (c >= 0xDC00 && c < 0xE000) {
            return false;
        }
        platform::PutUtf8(c, put);
    }
    return true;
}

} // namespace cryptbf::capi
