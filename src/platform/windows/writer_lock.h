// Internal to the Windows file services: the lock that every writer of a file holds while it
// checks the file and puts its new content in place, and the version of a file as a reader saw
// it.
#pragma once

#include "platform/file_version.h"
#include "platform/windows/file_replace.h"

#include <functional>
#include <string>
#include <windows.h>

namespace cryptbf::platform::windows {

// The version of the file whose information is info.
FileVersion VersionOf(const BY_HANDLE_FILE_INFORMATION& info);

// A lock file beside the target, held open without sharing and marked for deletion from the
// moment it is made, so that it disappears when its writer lets go, however its writer ends: no
// file is left behind. (A lock on a range of the target itself would not do: ReplaceFileW gives
// the replaced file's identity to the new one, and what becomes of a lock on the old data is not
// documented.) A folder that takes no new file has no writer that replaces its files, and its
// files are written unlocked.
class WriterLock final {
public:
    WriterLock() = default;
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    // Takes the lock of the file at target (a full path), waiting while another writer holds it:
    // 0, a system error code, or FileHeldByAnotherWriter when it is not let go within the wait.
    std::int32_t Take(const std::wstring& target);
    // The target as it stands now, taken after the lock: exists is false when nothing is there.
    bool Exists() const noexcept { return m_exists; }
    const BY_HANDLE_FILE_INFORMATION& Info() const noexcept { return m_info; }

private:
    FileHandle m_lock;
    bool m_exists = false;
    BY_HANDLE_FILE_INFORMATION m_info{};
};

// open() (0 or a system error code) for the file at path, tried again while it finds no file only
// because a writer is replacing it at that moment: a replace leaves the name without a file for a
// moment (Wine's ReplaceFileW does; so may Windows's, whose errors allow for it), and a reader
// then waits for the writer rather than report the file missing.
std::int32_t OpenWhileReplaced(const std::wstring& path, const std::function<std::int32_t()>& open);

// Gives the new file open as file a last-write time later than replaced's (the file it is about
// to take the place of), so that no two versions this program writes look alike, however close
// together they come. 0 or the system error code.
std::int32_t WriteAfter(HANDLE file, const BY_HANDLE_FILE_INFORMATION& replaced);

} // namespace cryptbf::platform::windows
