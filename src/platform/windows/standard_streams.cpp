#include "platform/standard_streams.h"

#include "platform/windows/wide_text.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace cryptbf::platform {

namespace {

std::wstring WithCrLf(std::wstring_view text) {
    std::wstring lines;
    lines.reserve(text.size() + text.size() / 16 + 2);
    for (const wchar_t c : text) {
        if (c == L'\n') {
            lines.push_back(L'\r');
        }
        lines.push_back(c);
    }
    return lines;
}

std::string InAnsiCodePage(std::wstring_view wide) {
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int length = static_cast<int>(wide.size());
    const int needed =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), length, bytes.data(), needed, nullptr, nullptr);
    return bytes;
}

} // namespace

void UseBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

void WriteText(StandardStream stream, std::string_view utf8) {
    std::FILE* const file = stream == StandardStream::Output ? stdout : stderr;
    const std::wstring wide = WithCrLf(windows::Widen(utf8));
    const HANDLE handle =
        GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode) != 0) {
        // Whatever went through the C run-time's buffer first.
        std::fflush(file);
        const wchar_t* next = wide.data();
        std::size_t left = wide.size();
        while (left > 0) {
            DWORD done = 0;
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(left, 8192));
            if (WriteConsoleW(handle, next, chunk, &done, nullptr) == 0 || done == 0) {
                return;
            }
            next += done;
            left -= done;
        }
        return;
    }
    // Characters the code page lacks become its default character ('?'), as Windows' own tools
    // write them.
    const std::string bytes = InAnsiCodePage(wide);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
}

std::string LocaleTextToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    text.assign(bytes);
    return text;
}

} // namespace cryptbf::platform
