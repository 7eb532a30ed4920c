// Internal to the POSIX file services: the lock that every writer of a file holds while it checks
// the file and puts its new content in place, and the version of a file as a reader saw it.
#pragma once

#include "platform/file_version.h"

#include <string>
#include <sys/stat.h>

namespace cryptbf::platform::posix {

// The version of the regular file whose status is info (unknown for anything else).
FileVersion VersionOf(const struct stat& info);

// An open-file-description lock on the regular file that a name in a folder names now. The lock
// is on the file itself, not on a file beside it, so nothing is ever left behind: a writer that
// puts its new file in place under the name lets the writers waiting on the old file find, once
// they hold that file's lock, that the name has moved on, and they take the new file's instead.
// Released when dropped (also when the process ends, however it ends).
class WriterLock final {
public:
    WriterLock() = default;
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    // Locks the file named name in folder, waiting while another writer holds it: 0, a system
    // error code, or FileHeldByAnotherWriter when it is not let go within the wait. Nothing at the
    // name is 0 without a lock (Holds() is false). A file system without locks is written
    // unlocked, as before.
    int Take(int folder, const std::string& name);
    bool Holds() const noexcept { return m_fd >= 0; }
    // The locked file, open for writing, and its status once locked.
    int Fd() const noexcept { return m_fd; }
    const struct stat& Info() const noexcept { return m_info; }

private:
    int m_fd = -1;
    struct stat m_info {};
};

// Gives the new file open as fd a last-write time later than replaced's (the file it is about to
// take the place of), so that no two versions this program writes look alike, however close
// together they come. 0 or the system error code.
int WriteAfter(int fd, const struct stat& replaced);

} // namespace cryptbf::platform::posix
