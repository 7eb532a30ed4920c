#include "platform/code_page.h"

#include "platform/windows/wide_text.h"

#include <climits>
#include <stdexcept>
#include <string>
#include <windows.h>

namespace cryptbf::platform {
namespace {

constexpr std::uint32_t Utf8CodePage = 65001;

void RequireKnown(std::uint32_t codePage) {
    if (codePage != Utf8CodePage && !IsValidCodePage(codePage)) {
        throw std::runtime_error("Cannot convert between UTF-8 and code page " +
                                 std::to_string(codePage));
    }
}

// UTF-16 of text in codePage, refusing any byte sequence the code page does not define.
std::optional<std::wstring> Decode(std::string_view text, std::uint32_t codePage) {
    if (text.empty()) {
        return std::wstring();
    }
    if (text.size() > INT_MAX) {
        return std::nullopt;
    }
    const int length = static_cast<int>(text.size());
    const int needed =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (needed <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed);
    return wide;
}

// text in codePage; nothing when a character has no byte there. WC_NO_BEST_FIT_CHARS keeps the
// system from putting a look-alike (an 'a' for an 'ä') in its place, which would key the cipher
// with another password.
std::optional<std::string> Encode(std::wstring_view wide, std::uint32_t codePage) {
    if (wide.empty()) {
        return std::string();
    }
    if (wide.size() > INT_MAX) {
        return std::nullopt;
    }
    const int length = static_cast<int>(wide.size());
    const bool utf8 = codePage == Utf8CodePage;
    // UTF-8 takes neither the flag nor the used-default check; it holds every character.
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
    const int needed = WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0,
                                           nullptr, usedDefaultOut);
    if (needed <= 0 || usedDefault) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), needed, nullptr,
                        usedDefaultOut);
    if (usedDefault) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

std::uint32_t SystemCodePage() {
    return GetACP();
}

std::optional<std::string> Utf8ToCodePage(std::string_view utf8, std::uint32_t codePage) {
    RequireKnown(codePage);
    const auto wide = Decode(utf8, Utf8CodePage);
    if (!wide) {
        return std::nullopt;
    }
    return Encode(*wide, codePage);
}

std::optional<std::string> CodePageToUtf8(std::string_view bytes, std::uint32_t codePage) {
    RequireKnown(codePage);
    const auto wide = Decode(bytes, codePage);
    if (!wide) {
        return std::nullopt;
    }
    return Encode(*wide, Utf8CodePage);
}

} // namespace cryptbf::platform
