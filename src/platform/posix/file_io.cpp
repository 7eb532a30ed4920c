#include "platform/file_io.h"

#include "platform/file_io_test_hooks.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <fcntl.h>
#include <new>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace cryptbf::platform {
namespace {

// One read or write call asks for at most this much; Linux moves at most 0x7ffff000 bytes per
// call anyway, and the loop carries on with the rest.
constexpr std::size_t MaxChunk = std::size_t{1} << 30;

// Symbolic links followed before giving up, as the kernel does (MAXSYMLINKS).
constexpr int MaxLinkHops = 40;

FileStepHook& StepHook() {
    static FileStepHook hook;
    return hook;
}

// Runs call() unless the test seam makes this step fail: then errno is set and -1 returned, as
// the system call itself would on failure.
template <class Call>
auto Step(FileStep step, Call call) -> decltype(call()) {
    if (const auto& hook = StepHook(); hook) {
        if (const std::int32_t code = hook(step); code != 0) {
            errno = code;
            return -1;
        }
    }
    return call();
}

class FileDescriptor final {
public:
    explicit FileDescriptor(int fd = -1) noexcept : m_fd(fd) {}
    ~FileDescriptor() { static_cast<void>(Close()); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const noexcept { return m_fd; }
    bool IsOpen() const noexcept { return m_fd >= 0; }
    void Reset(int fd) noexcept {
        static_cast<void>(Close());
        m_fd = fd;
    }
    // 0, or the error of close (which can carry a late write error on some file systems).
    int Close() noexcept {
        if (m_fd < 0) {
            return 0;
        }
        const int result = ::close(std::exchange(m_fd, -1));
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// The OS takes zero-terminated paths: a path with a NUL byte inside would name another file.
bool ToSystemPath(std::string_view path, std::string& systemPath) {
    if (path.find('\0') != std::string_view::npos) {
        return false;
    }
    systemPath.assign(path);
    return true;
}

int ReadAll(int fd, std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const std::size_t wanted = std::min(text.size() - done, MaxChunk);
        const ssize_t got =
            Step(FileStep::Read, [&] { return ::read(fd, text.data() + done, wanted); });
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            break; // the file shrank after its size was taken: keep what was there
        }
        done += static_cast<std::size_t>(got);
    }
    text.resize(done);
    return 0;
}

int WriteAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const std::size_t wanted = std::min(content.size(), MaxChunk);
        const ssize_t put =
            Step(FileStep::Write, [&] { return ::write(fd, content.data(), wanted); });
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (put == 0) {
            return EIO; // no progress and no error: never loop forever
        }
        content.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Follows symbolic links at path to the file they finally name, so that a write goes through a
// link instead of replacing it. Intermediate folders are left to the system. A link to nothing
// yields the path it names, where the file will be created.
int ResolveLinks(std::string& path) {
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat info {};
        if (Step(FileStep::ResolveTarget, [&] { return ::lstat(path.c_str(), &info); }) != 0) {
            // Missing: a new file. Anything else is reported by the steps that follow.
            return errno == ENOENT ? 0 : errno;
        }
        if (!S_ISLNK(info.st_mode)) {
            return 0;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(length) >= target.size()) {
            return ENAMETOOLONG;
        }
        target.resize(static_cast<std::size_t>(length));
        path = target.starts_with('/') ? target : FolderOf(path) + "/" + target;
    }
    return ELOOP;
}

std::string TemporaryName(std::string_view targetName) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::random_device random;
    std::string name = ".";
    name.append(targetName.substr(0, 64)); // short enough for any file system's name limit
    name.append(".");
    for (int i = 0; i < 3; ++i) {
        auto bits = random();
        for (int digit = 0; digit < 4; ++digit, bits >>= 4) {
            name.push_back(Hex[bits & 0xFU]);
        }
    }
    name.append(".tmp");
    return name;
}

// A temporary name in the folder, removed again unless Release() was called.
class TemporaryEntry final {
public:
    explicit TemporaryEntry(int folder) noexcept : m_folder(folder) {}
    ~TemporaryEntry() {
        if (!m_name.empty()) {
            ::unlinkat(m_folder, m_name.c_str(), 0);
        }
    }
    TemporaryEntry(const TemporaryEntry&) = delete;
    TemporaryEntry& operator=(const TemporaryEntry&) = delete;

    void Set(std::string name) { m_name = std::move(name); }
    const std::string& Name() const noexcept { return m_name; }
    void Release() noexcept { m_name.clear(); }

private:
    int m_folder;
    std::string m_name;
};

// Tries names until one is free; create(name) returns -1 and sets errno like linkat/openat.
template <class Create>
int ClaimTemporaryName(std::string_view targetName, TemporaryEntry& entry, Create create) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(targetName);
        if (create(name) == 0) {
            entry.Set(std::move(name));
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

struct Target {
    int folder;
    std::string name;
    bool exists;
    struct stat info;
};

// Permissions (and owner where the process may set it) of the file being replaced.
int CopyMetadata(int fd, const Target& target) {
    if (!target.exists) {
        return 0; // created with 0666 minus the umask, as a plain create would be
    }
    // The owner first: changing it clears set-user-ID bits, which the mode then restores.
    if (target.info.st_uid != ::geteuid() || target.info.st_gid != ::getegid()) {
        if (::fchown(fd, target.info.st_uid, target.info.st_gid) != 0) {
            // Only a privileged process may give a file away: the new file then stays ours.
        }
    }
    if (Step(FileStep::CopyMetadata, [&] { return ::fchmod(fd, target.info.st_mode & 07777); }) !=
        0) {
        return errno;
    }
    return 0;
}

int FillAndSync(int fd, const Target& target, std::string_view content) {
    if (const int code = WriteAll(fd, content); code != 0) {
        return code;
    }
    if (const int code = CopyMetadata(fd, target); code != 0) {
        return code;
    }
    if (Step(FileStep::Sync, [&] { return ::fsync(fd); }) != 0) {
        return errno;
    }
    return 0;
}

enum class TemporaryKind { Unnamed, Named };

// Writes content into a new file in the target's folder and leaves its name in entry.
// unsupported is set when this kind of temporary file cannot be had here at all.
int WriteTemporary(TemporaryKind kind, const Target& target, std::string_view content,
                   TemporaryEntry& entry, bool& unsupported) {
    FileDescriptor file;
    if (kind == TemporaryKind::Unnamed) {
        file.Reset(Step(FileStep::CreateUnnamed, [&] {
            return ::openat(target.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        }));
        if (!file.IsOpen()) {
            const int code = errno;
            // Kernels and file systems without unnamed files answer with one of these.
            unsupported = code == EOPNOTSUPP || code == EISDIR || code == EINVAL;
            return code;
        }
    } else {
        const int code = ClaimTemporaryName(target.name, entry, [&](const std::string& name) {
            file.Reset(Step(FileStep::CreateNamed, [&] {
                return ::openat(target.folder, name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            }));
            return file.IsOpen() ? 0 : -1;
        });
        if (code != 0) {
            return code;
        }
    }
    if (const int code = FillAndSync(file.Get(), target, content); code != 0) {
        return code;
    }
    if (kind == TemporaryKind::Unnamed) {
        // Linking by descriptor (AT_EMPTY_PATH) needs a privilege; the /proc entry does not.
        const std::string self = "/proc/self/fd/" + std::to_string(file.Get());
        const int code = ClaimTemporaryName(target.name, entry, [&](const std::string& name) {
            return Step(FileStep::Link, [&] {
                return ::linkat(AT_FDCWD, self.c_str(), target.folder, name.c_str(),
                                AT_SYMLINK_FOLLOW);
            });
        });
        if (code != 0) {
            unsupported = code == ENOENT; // no /proc in this process's view
            return code;
        }
    }
    return file.Close();
}

// Opens the target's folder and looks at what the target holds now.
int FindTarget(const std::string& path, FileDescriptor& folder, Target& target) {
    const auto slash = path.rfind('/');
    target.name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (target.name.empty() || target.name == "." || target.name == "..") {
        return EISDIR;
    }
    const std::string folderPath = FolderOf(path);
    folder.Reset(Step(FileStep::OpenFolder, [&] {
        return ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }));
    if (!folder.IsOpen()) {
        return errno;
    }
    target.folder = folder.Get();
    if (::fstatat(target.folder, target.name.c_str(), &target.info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            return errno;
        }
        target.exists = false;
        return 0;
    }
    target.exists = true;
    if (S_ISDIR(target.info.st_mode)) {
        return EISDIR;
    }
    // A file the process may not write stays as it is, as it would under an in-place write.
    if (::faccessat(target.folder, target.name.c_str(), W_OK, AT_EACCESS) != 0) {
        return errno;
    }
    return 0;
}

} // namespace

void SetFileStepHook(FileStepHook hook) {
    StepHook() = std::move(hook);
}

std::int32_t ReadWholeFile(std::string_view path, std::string& content) {
    std::string systemPath;
    if (!ToSystemPath(path, systemPath)) {
        return EINVAL;
    }
    const FileDescriptor file(Step(
        FileStep::OpenForRead, [&] { return ::open(systemPath.c_str(), O_RDONLY | O_CLOEXEC); }));
    if (!file.IsOpen()) {
        return errno;
    }
    struct stat info {};
    if (Step(FileStep::Size, [&] { return ::fstat(file.Get(), &info); }) != 0) {
        return errno;
    }
    if (S_ISDIR(info.st_mode)) {
        return EISDIR;
    }
    std::string text;
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
    if (size > text.max_size()) {
        return EFBIG;
    }
    try {
        text.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    if (const int code = ReadAll(file.Get(), text); code != 0) {
        return code;
    }
    content.swap(text);
    return 0;
}

std::int32_t ReplaceWholeFile(std::string_view path, std::string_view content) {
    std::string target;
    if (!ToSystemPath(path, target)) {
        return EINVAL;
    }
    if (target.empty()) {
        return ENOENT;
    }
    if (const int code = ResolveLinks(target); code != 0) {
        return code;
    }
    FileDescriptor folder;
    Target found{};
    if (const int code = FindTarget(target, folder, found); code != 0) {
        return code;
    }
    TemporaryEntry entry(folder.Get());
    bool unsupported = false;
    int code = WriteTemporary(TemporaryKind::Unnamed, found, content, entry, unsupported);
    if (code != 0 && unsupported) {
        code = WriteTemporary(TemporaryKind::Named, found, content, entry, unsupported);
    }
    if (code != 0) {
        return code;
    }
    if (Step(FileStep::Rename, [&] {
            return ::renameat(folder.Get(), entry.Name().c_str(), folder.Get(), found.name.c_str());
        }) != 0) {
        return errno;
    }
    entry.Release();
    // Makes the rename itself durable. Its failure is not reported: the target already holds the
    // new content, and a false result would claim it was as before.
    static_cast<void>(Step(FileStep::SyncFolder, [&] { return ::fsync(folder.Get()); }));
    return 0;
}

} // namespace cryptbf::platform
