/*
 * Converts text between UTF-8 and UTF-16 with two system calls each way, one to measure the result
 * and one to fill it.
 */
#include "Utf16.h"

#include "Win32Api.h"

#include <limits>
#include <stdexcept>

namespace cryptbf::gui::win32 {
namespace {

// The converters take int lengths, where a wrapped -1 would mean null-terminated input.
int CheckedLength(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::length_error("text too long for the window");
    }
    return static_cast<int>(size);
}

} // namespace

std::wstring ToUtf16(std::string_view utf8) {
    // The converter fails on a zero length, so empty text returns early.
    if (utf8.empty()) {
        return {};
    }
    const int length = CheckedLength(utf8.size());
    // With an explicit length, no terminator is counted: the two bytes of "é" give 1.
    const int wanted = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wanted), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), wanted);
    return wide;
}

std::string ToUtf8(std::wstring_view utf16) {
    if (utf16.empty()) {
        return {};
    }
    const int length = CheckedLength(utf16.size());
    const int wanted =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(wanted), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, narrow.data(), wanted, nullptr, nullptr);
    return narrow;
}

} // namespace cryptbf::gui::win32
