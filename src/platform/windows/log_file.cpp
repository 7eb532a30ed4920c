/*
 * Appends bytes to a log file through a Win32 handle kept as an integer, and works out paths. Open
 * stores the one handle that SeekToEnd and Write need; without it both report failure. Write goes
 * on from the current file position, so a caller that appends calls SeekToEnd first. Close runs
 * before a reopen and in the destructor, and may be repeated.
 */
#include "platform/log_file.h"

#include "platform/windows/wide_text.h"

#include <algorithm>
#include <climits>
#include <string>
#include <windows.h>

namespace cryptbf::platform {
namespace {

HANDLE AsHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

LogFile::~LogFile() {
    Close();
}

std::int32_t LogFile::Open(std::string_view path) {
    Close();
    // Shared for reading, writing and deleting: other writers of the same log, and readers, go
    // on while it is open. The file inherits its folder's access rules, which on Windows keep a
    // profile's files to their user. No FILE_APPEND_DATA: every flush moves to the end itself.
    const HANDLE handle = CreateFileW(windows::Widen(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return static_cast<std::int32_t>(GetLastError());
    }
    m_handle = reinterpret_cast<std::intptr_t>(handle);
    // Not GetLastError: after OPEN_ALWAYS has opened an existing file, that holds
    // ERROR_ALREADY_EXISTS.
    return 0;
}

void LogFile::Close() {
    if (m_handle == NoHandle) {
        return;
    }
    CloseHandle(AsHandle(m_handle));
    m_handle = NoHandle;
}

std::optional<std::uint64_t> LogFile::SeekToEnd() {
    if (m_handle == NoHandle) {
        return std::nullopt;
    }
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(AsHandle(m_handle), LARGE_INTEGER{}, &position, FILE_END)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(position.QuadPart);
}

bool LogFile::Write(std::string_view bytes) {
    if (m_handle == NoHandle) {
        return false;
    }
    while (!bytes.empty()) {
        // WriteFile counts in a DWORD, so long data goes in pieces: 3,000,000,000 bytes start with
        // a request for 2,147,483,647.
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), INT_MAX));
        DWORD written = 0;
        if (!WriteFile(AsHandle(m_handle), bytes.data(), wanted, &written, nullptr) ||
            written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

std::string AbsolutePath(std::string_view path) {
    const std::wstring wide = windows::Widen(path);
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return std::string(path);
    }
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    // The first call's size includes the terminating NUL and this length does not, so a result
    // that fits is below needed.
    if (length == 0 || length >= needed) {
        return std::string(path);
    }
    full.resize(length);
    return windows::Narrow(full);
}

std::string_view DirectoryPart(std::string_view path) {
    // The separator stays: "C:\logs\a.txt" gives "C:\logs\", "C:a.txt" gives "C:", and "a.txt"
    // gives an empty part.
    const std::size_t end = path.find_last_of("\\/:");
    return end == std::string_view::npos ? std::string_view() : path.substr(0, end + 1);
}

} // namespace cryptbf::platform
