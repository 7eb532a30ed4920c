#include "platform/windows/wide_text.h"

#include <climits>
#include <stdexcept>
#include <windows.h>

namespace cryptbf::platform {
namespace {

// The Windows functions count in int. A larger size would wrap in the cast and could become -1,
// which they take as "up to the terminating zero".
int CheckedLength(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) {
        throw std::length_error("text too long for the Windows conversion functions");
    }
    return static_cast<int>(size);
}

std::wstring WidenFrom(UINT codePage, std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    const int length = CheckedLength(bytes.size());
    const int needed = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), needed);
    return wide;
}

} // namespace

std::wstring Widen(std::string_view utf8) {
    return WidenFrom(CP_UTF8, utf8);
}

std::string Narrow(std::wstring_view utf16) {
    if (utf16.empty()) {
        return {};
    }
    const int length = CheckedLength(utf16.size());
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, narrow.data(), needed, nullptr, nullptr);
    return narrow;
}

std::wstring windows::WidenFromAnsi(std::string_view bytes) {
    return WidenFrom(CP_ACP, bytes);
}

} // namespace cryptbf::platform
