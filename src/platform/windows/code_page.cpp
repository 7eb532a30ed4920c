#include "platform/code_page.h"

#include "platform/windows/wide_text.h"

#include <array>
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

// The ANSI code pages of Windows (874, 1250 to 1258) define no C1 control characters: Windows
// hands the bytes they leave undefined (0x98 in 1251) through as the C1 control of the same
// number instead of refusing them, so such a character marks an undefined byte.
bool IsWindowsAnsiCodePage(std::uint32_t codePage) {
    return codePage == 874 || (codePage >= 1250 && codePage <= 1258);
}

constexpr std::array<wchar_t, 32> C1Controls = [] {
    std::array<wchar_t, 32> controls{};
    for (std::size_t i = 0; i < controls.size(); ++i) {
        controls[i] = static_cast<wchar_t>(0x80 + i);
    }
    return controls;
}();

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
    if (IsWindowsAnsiCodePage(codePage) &&
        wide.find_first_of(std::wstring_view(C1Controls.data(), C1Controls.size())) !=
            std::wstring::npos) {
        return std::nullopt;
    }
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
