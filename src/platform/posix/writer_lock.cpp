#include "writer_lock.h"

#include "platform/common/writer_wait.h"
#include "platform/file_io.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace cryptbf::platform::posix {
namespace {

std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Locks the whole of fd for writing, waiting for whoever holds it: 0, FileHeldByAnotherWriter,
// NoLocksHere, or errno.
constexpr int NoLocksHere = -1;

int LockWhole(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + WriterLockWait;
    WriterPause pause;
    for (;;) {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) {
            return 0;
        }
        const int code = errno;
        if (code == EINTR) {
            continue;
        }
        if (code == EINVAL || code == ENOLCK || code == EOPNOTSUPP) {
            return NoLocksHere;
        }
        if (code != EAGAIN && code != EACCES) {
            return code;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return FileHeldByAnotherWriter;
        }
        pause.Take();
    }
}

} // namespace

FileVersion VersionOf(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) {
        return {};
    }
    return {true,
            static_cast<std::uint64_t>(info.st_dev),
            static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0)),
            Nanoseconds(info.st_mtim),
            Nanoseconds(info.st_ctim)};
}

} // namespace cryptbf::platform::posix

namespace cryptbf::platform {

std::optional<FileVersion> VersionAt(std::string_view path) {
    const std::string systemPath(path);
    struct stat info {};
    if (systemPath.find('\0') != std::string::npos || ::stat(systemPath.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return posix::VersionOf(info);
}

} // namespace cryptbf::platform

namespace cryptbf::platform::posix {

WriterLock::~WriterLock() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int WriterLock::Take(int folder, const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + WriterLockWait;
    for (;;) {
        // Not blocking: a FIFO put at the name meanwhile must not hang the writer.
        const int fd = ::openat(folder, name.c_str(),
                                O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return errno == ENOENT ? 0 : errno;
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0) {
            const int code = errno;
            ::close(fd);
            return code;
        }
        if (!S_ISREG(opened.st_mode)) {
            ::close(fd);
            return FileChangedSinceRead; // something other than a file took the name meanwhile
        }
        const int locked = LockWhole(fd);
        if (locked != 0 && locked != NoLocksHere) {
            ::close(fd);
            return locked;
        }
        // Whoever held the lock may have put a new file in place meanwhile: the name must still
        // lead to the file locked, else the new one's lock is taken.
        struct stat named {};
        if (::fstat(fd, &m_info) == 0 &&
            ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(named, m_info)) {
            m_fd = fd;
            return 0;
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline) {
            return FileHeldByAnotherWriter;
        }
    }
}

int WriteAfter(int fd, const struct stat& replaced) {
    struct stat written {};
    if (::fstat(fd, &written) != 0) {
        return errno;
    }
    if (Nanoseconds(written.st_mtim) > Nanoseconds(replaced.st_mtim)) {
        return 0;
    }
    // The clock's tick is coarser than a nanosecond: both fell in one tick.
    timespec times[2] = {{0, UTIME_OMIT}, replaced.st_mtim};
    if (++times[1].tv_nsec == 1'000'000'000) {
        times[1].tv_nsec = 0;
        ++times[1].tv_sec;
    }
    return ::futimens(fd, times) == 0 ? 0 : errno;
}

} // namespace cryptbf::platform::posix
