#include "platform/terminal.h"

#include "platform/windows/wide_text.h"

#include <algorithm>
#include <array>
#include <climits>
#include <windows.h>

namespace cryptbf::platform {
namespace {

class ConsoleHandle final {
public:
    // The console itself rather than standard input and output: the prompt works while they are
    // redirected.
    explicit ConsoleHandle(const wchar_t* name)
        : m_handle(CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr)) {}
    ~ConsoleHandle() {
        if (m_handle != INVALID_HANDLE_VALUE) {
            CloseHandle(m_handle);
        }
    }
    ConsoleHandle(const ConsoleHandle&) = delete;
    ConsoleHandle& operator=(const ConsoleHandle&) = delete;

    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// The console's input mode before the echo went off, for the control handler below.
HANDLE g_input = INVALID_HANDLE_VALUE;
DWORD g_echoing = 0;

// Ctrl-C, Ctrl-Break or the console closing while the echo is off. The console's mode outlives
// the process (the shell that started it reads its next command under it): the echo comes back
// first, then the next handler, Windows' own at the end, ends the process as it would have.
BOOL WINAPI RestoreEcho(DWORD) {
    SetConsoleMode(g_input, g_echoing);
    return FALSE;
}

class EchoOff final {
public:
    EchoOff(HANDLE input, DWORD saved) : m_input(input), m_saved(saved) {
        g_input = input;
        g_echoing = saved;
        SetConsoleCtrlHandler(RestoreEcho, TRUE);
        SetConsoleMode(m_input, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) &
                                    ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    }
    ~EchoOff() {
        SetConsoleMode(m_input, m_saved);
        SetConsoleCtrlHandler(RestoreEcho, FALSE);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    HANDLE m_input;
    DWORD m_saved;
};

void WriteAll(HANDLE output, std::wstring_view text) {
    while (!text.empty()) {
        DWORD done = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), INT_MAX / 2));
        if (!WriteConsoleW(output, text.data(), chunk, &done, nullptr) || done == 0) {
            return;
        }
        text.remove_prefix(done);
    }
}

} // namespace

std::optional<std::string> ReadLineWithoutEcho(std::string_view prompt) {
    const ConsoleHandle input(L"CONIN$");
    const ConsoleHandle output(L"CONOUT$");
    DWORD saved = 0;
    if (input.Get() == INVALID_HANDLE_VALUE || output.Get() == INVALID_HANDLE_VALUE ||
        !GetConsoleMode(input.Get(), &saved)) {
        return std::nullopt;
    }
    WriteAll(output.Get(), windows::Widen(prompt));
    std::wstring line;
    {
        const EchoOff echoOff(input.Get(), saved);
        std::array<wchar_t, 256> buffer{};
        for (;;) {
            DWORD got = 0;
            if (!ReadConsoleW(input.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                              nullptr) ||
                got == 0) {
                break;
            }
            line.append(buffer.data(), got);
            if (line.find(L'\n') != std::wstring::npos) {
                break;
            }
        }
        SecureZeroMemory(buffer.data(), sizeof(buffer));
    }
    // The line end the user typed was not echoed; end the prompt's line for them.
    WriteAll(output.Get(), L"\r\n");
    if (const auto end = line.find_first_of(L"\r\n"); end != std::wstring::npos) {
        line.resize(end);
    }
    std::string text = windows::Narrow(line);
    SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
    return text;
}

} // namespace cryptbf::platform
