#include "writer_lock.h"

#include "platform/common/writer_wait.h"
#include "platform/file_io.h"
#include "platform/windows/wide_text.h"

#include <algorithm>
#include <chrono>

namespace cryptbf::platform::windows {
namespace {

std::int64_t Ticks(const FILETIME& time) {
    return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) |
                                     time.dwLowDateTime);
}

FILETIME FromTicks(std::int64_t ticks) {
    const auto value = static_cast<std::uint64_t>(ticks);
    return {static_cast<DWORD>(value & 0xFFFFFFFF), static_cast<DWORD>(value >> 32)};
}

// ".NAME.lock" beside NAME: the folder's name for NAME, whatever letter case the caller used.
std::wstring LockPathFor(const std::wstring& target) {
    const auto separator = target.find_last_of(L"\\/");
    const std::wstring::size_type name = separator == std::wstring::npos ? 0 : separator + 1;
    return target.substr(0, name) + L"." + target.substr(name) + L".lock";
}

bool PathExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MarkForDeletion(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// The target's information now: false with exists false when it is missing.
std::int32_t CurrentInfo(const std::wstring& target, bool& exists,
                         BY_HANDLE_FILE_INFORMATION& info) {
    const FileHandle file(CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen()) {
        const std::int32_t code = LastError();
        exists = false;
        return code == ERROR_FILE_NOT_FOUND ? 0 : code;
    }
    exists = true;
    return GetFileInformationByHandle(file.Get(), &info) != 0 ? 0 : LastError();
}

} // namespace

FileVersion VersionOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return {true,
            info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
            (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
            Ticks(info.ftLastWriteTime),
            0};
}

} // namespace cryptbf::platform::windows

namespace cryptbf::platform {

std::optional<FileVersion> VersionAt(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // Attributes only: a pipe or a device is not opened for reading, and nobody is shut out.
    const windows::FileHandle file(
        CreateFileW(windows::Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.IsOpen() || GetFileType(file.Get()) != FILE_TYPE_DISK ||
        GetFileInformationByHandle(file.Get(), &info) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    return windows::VersionOf(info);
}

} // namespace cryptbf::platform

namespace cryptbf::platform::windows {

std::int32_t WriterLock::Take(const std::wstring& target) {
    const std::wstring lockPath = LockPathFor(target);
    const auto deadline = std::chrono::steady_clock::now() + WriterLockWait;
    WriterPause pause;
    for (;;) {
        m_lock.Reset(CreateFileW(lockPath.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr));
        if (m_lock.IsOpen()) {
            LARGE_INTEGER size{};
            if (GetLastError() == ERROR_ALREADY_EXISTS &&
                (GetFileSizeEx(m_lock.Get(), &size) == 0 || size.QuadPart != 0)) {
                // Not a lock file (they are empty) but someone's file of that name: left alone.
                m_lock.Close();
                break;
            }
            // A lock file that a power cut left behind is taken over, and goes with this one.
            if (!MarkForDeletion(m_lock.Get())) {
                const std::int32_t code = LastError();
                m_lock.Close();
                DeleteFileW(lockPath.c_str());
                return code;
            }
            break;
        }
        const std::int32_t code = LastError();
        // Held by another writer, or let go a moment ago and not yet gone.
        const bool held = code == ERROR_SHARING_VIOLATION ||
                          (code == ERROR_ACCESS_DENIED && PathExists(lockPath));
        if (!held) {
            if (code == ERROR_ACCESS_DENIED) {
                break; // a folder that takes no new file: nobody replaces its files
            }
            return code;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return FileHeldByAnotherWriter;
        }
        pause.Take();
    }
    return CurrentInfo(target, m_exists, m_info);
}

std::int32_t OpenWhileReplaced(const std::wstring& path,
                               const std::function<std::int32_t()>& open) {
    // Far longer than any replace takes; a lock file left by a power cut costs a missing file
    // no more than this.
    constexpr auto ReplaceWait = std::chrono::seconds(2);
    const auto deadline = std::chrono::steady_clock::now() + ReplaceWait;
    WriterPause pause;
    for (;;) {
        const std::int32_t code = open();
        if (code != ERROR_FILE_NOT_FOUND || std::chrono::steady_clock::now() >= deadline) {
            return code;
        }
        if (!PathExists(LockPathFor(path))) {
            // No writer holds it now; one may have let go between the open and this look, its
            // file in place by then: asked once more (1 open in 30,000 during replaces failed).
            return open();
        }
        pause.Take();
    }
}

std::int32_t WriteAfter(HANDLE file, const BY_HANDLE_FILE_INFORMATION& replaced) {
    FILETIME written{};
    if (GetFileTime(file, nullptr, nullptr, &written) == 0) {
        return LastError();
    }
    if (Ticks(written) > Ticks(replaced.ftLastWriteTime)) {
        return 0;
    }
    // The system's clock moves in steps of milliseconds: both fell in one step.
    const FILETIME later = FromTicks(Ticks(replaced.ftLastWriteTime) + 1);
    return SetFileTime(file, nullptr, nullptr, &later) != 0 ? 0 : LastError();
}

} // namespace cryptbf::platform::windows
