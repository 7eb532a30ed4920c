#include "platform/standard_streams.h"

#include "platform/secure_wipe.h"
#include "platform/windows/wide_text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace cryptbf::platform {

namespace {

// The system error code of the first write to standard output that failed; 0 while none has.
int& FirstOutputError() {
    static int code = 0;
    return code;
}

// The system's code for the failure just seen (a GetLastError code, as SystemErrorText takes).
int LastFailure() {
    const DWORD code = GetLastError();
    return code != 0 ? static_cast<int>(code) : static_cast<int>(ERROR_WRITE_FAULT);
}

void NoteOutputResult(std::FILE* file, bool written) {
    if (file == stdout && !written && FirstOutputError() == 0) {
        FirstOutputError() = LastFailure();
    }
}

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
    SetLastError(0);
    const bool written =
        std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
    NoteOutputResult(file, written);
}

void WriteBytes(std::string_view bytes) {
    SetLastError(0);
    NoteOutputResult(stdout, std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size());
}

// Names that no file on Windows can have ('<' and '>' are refused in names), so that they never
// stand for one; the file functions take them as the standard handles.
std::string StandardInputPath() {
    return "<standard input>";
}

std::string StandardOutputPath() {
    return "<standard output>";
}

OutputEnd FinishStandardOutput(std::int32_t& code) {
    SetLastError(0);
    NoteOutputResult(stdout, std::fflush(stdout) == 0);
    const bool flushed = std::ferror(stdout) == 0;
    if (!flushed || FirstOutputError() != 0) {
        code = FirstOutputError() != 0 ? FirstOutputError() : LastFailure();
        static_cast<void>(std::fclose(stdout));
        return code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE ? OutputEnd::ReaderGone
                                                                  : OutputEnd::Failed;
    }
    if (std::fclose(stdout) != 0) {
        code = LastFailure();
        return OutputEnd::Failed;
    }
    return OutputEnd::Complete;
}

std::string LocaleTextToUtf8(std::string_view bytes) {
    // Valid UTF-8 is taken as such; anything else is text in the ANSI code page, as Notepad saves
    // "ANSI" files and as the console hands over bytes typed into a pipe.
    const bool utf8 =
        bytes.size() <= static_cast<std::size_t>(INT_MAX) &&
        (bytes.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                              static_cast<int>(bytes.size()), nullptr, 0) != 0);
    if (utf8) {
        std::string text;
        text.reserve(bytes.size());
        text.assign(bytes);
        return text;
    }
    std::wstring wide = windows::WidenFromAnsi(bytes);
    const WipeOnExit wipeWide(wide);
    return windows::Narrow(wide);
}

} // namespace cryptbf::platform
