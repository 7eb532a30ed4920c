#include "file_replace.h"

#include "flush_ahead.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace cryptbf::platform::posix {
namespace {

// One read or write call asks for at most this much; Linux moves at most 0x7ffff000 bytes per
// call anyway, and the loop carries on with the rest.
constexpr std::size_t MaxChunk = std::size_t{1} << 30;

// Symbolic links followed before giving up, as the kernel does (MAXSYMLINKS).
constexpr int MaxLinkHops = 40;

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

// True when name is one that TemporaryName gives for targetName.
bool IsTemporaryNameOf(std::string_view name, std::string_view targetName) {
    const std::string prefix = "." + std::string(targetName.substr(0, 64)) + ".";
    constexpr std::string_view Suffix = ".tmp";
    constexpr std::size_t Digits = 12;
    if (name.size() != prefix.size() + Digits + Suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(Suffix)) {
        return false;
    }
    const auto digits = name.substr(prefix.size(), Digits);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the temporary files that writers of the same target left behind when they were killed
// between naming their new file and putting it in place (or, with named temporary files, while
// writing it). A writer working on the same target at this very moment loses its temporary name
// and reports its write as failed, which it is: this one's content is in place.
void RemoveLeftovers(int folder, std::string_view targetName) {
    const int scan = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scan < 0) {
        return;
    }
    DIR* entries = ::fdopendir(scan);
    if (entries == nullptr) {
        ::close(scan);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (IsTemporaryNameOf(entry->d_name, targetName)) {
            ::unlinkat(folder, entry->d_name, 0);
        }
    }
    ::closedir(entries);
}

// A temporary name in the folder, removed again unless Release() was called.
class TemporaryEntry final {
public:
    TemporaryEntry() = default;
    ~TemporaryEntry() {
        if (!m_name.empty()) {
            ::unlinkat(m_folder, m_name.c_str(), 0);
        }
    }
    TemporaryEntry(const TemporaryEntry&) = delete;
    TemporaryEntry& operator=(const TemporaryEntry&) = delete;

    void Set(int folder, std::string name) {
        m_folder = folder;
        m_name = std::move(name);
    }
    const std::string& Name() const noexcept { return m_name; }
    void Release() noexcept { m_name.clear(); }

private:
    int m_folder = -1;
    std::string m_name;
};

// Tries names until one is free; create(name) returns -1 and sets errno like linkat/openat.
template <class Create>
int ClaimTemporaryName(int folder, std::string_view targetName, TemporaryEntry& entry,
                       Create create) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(targetName);
        if (create(name) == 0) {
            entry.Set(folder, std::move(name));
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

struct Target {
    int folder = -1;
    std::string name;
    bool exists = false;
    struct stat info {};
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

FileStepHook& StepHook() {
    static FileStepHook hook;
    return hook;
}

void FileDescriptor::Reset(int fd) noexcept {
    static_cast<void>(Close());
    m_fd = fd;
}

int FileDescriptor::Close() noexcept {
    if (m_fd < 0) {
        return 0;
    }
    const int result = ::close(std::exchange(m_fd, -1));
    return result == 0 ? 0 : errno;
}

bool ToSystemPath(std::string_view path, std::string& systemPath) {
    if (path.find('\0') != std::string_view::npos) {
        return false;
    }
    systemPath.assign(path);
    return true;
}

int OpenForRead(std::string_view path, FileDescriptor& file, struct stat& info) {
    std::string systemPath;
    if (!ToSystemPath(path, systemPath)) {
        return EINVAL;
    }
    file.Reset(Step(FileStep::OpenForRead,
                    [&] { return ::open(systemPath.c_str(), O_RDONLY | O_CLOEXEC); }));
    if (!file.IsOpen()) {
        return errno;
    }
    if (Step(FileStep::Size, [&] { return ::fstat(file.Get(), &info); }) != 0) {
        return errno;
    }
    if (S_ISDIR(info.st_mode)) {
        return EISDIR;
    }
    return 0;
}

int ReadInto(int fd, char* text, std::size_t size, std::size_t& done) {
    done = 0;
    while (done < size) {
        const std::size_t wanted = std::min(size - done, MaxChunk);
        const ssize_t got = Step(FileStep::Read, [&] { return ::read(fd, text + done, wanted); });
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            break; // the end of the file
        }
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

struct Replacement::State {
    // Declared before the entry, which removes its name through the folder.
    FileDescriptor folder;
    TemporaryEntry entry;
    FileDescriptor file;
    Target target;
    TemporaryKind kind = TemporaryKind::Unnamed;
    std::uint64_t written = 0;
    // Declared after the file, whose descriptor a running flush uses.
    FlushAhead flushAhead;
};

Replacement::Replacement() : m_state(std::make_unique<State>()) {}

Replacement::~Replacement() = default;

int Replacement::Open(std::string_view path, TemporaryKind kind, bool& unsupported) {
    unsupported = false;
    std::string resolved;
    if (!ToSystemPath(path, resolved)) {
        return EINVAL;
    }
    if (resolved.empty()) {
        return ENOENT;
    }
    if (const int code = ResolveLinks(resolved); code != 0) {
        return code;
    }
    State& state = *m_state;
    if (const int code = FindTarget(resolved, state.folder, state.target); code != 0) {
        return code;
    }
    state.kind = kind;
    if (kind == TemporaryKind::Unnamed) {
        state.file.Reset(Step(FileStep::CreateUnnamed, [&] {
            return ::openat(state.folder.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        }));
        if (!state.file.IsOpen()) {
            const int code = errno;
            // Kernels and file systems without unnamed files answer with one of these.
            unsupported = code == EOPNOTSUPP || code == EISDIR || code == EINVAL;
            return code;
        }
        return 0;
    }
    return ClaimTemporaryName(
        state.folder.Get(), state.target.name, state.entry, [&](const std::string& name) {
            state.file.Reset(Step(FileStep::CreateNamed, [&] {
                return ::openat(state.folder.Get(), name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            }));
            return state.file.IsOpen() ? 0 : -1;
        });
}

int Replacement::Write(std::string_view bytes) {
    State& state = *m_state;
    if (const int code = WriteAll(state.file.Get(), bytes); code != 0) {
        return code;
    }
    state.written += bytes.size();
    state.flushAhead.Written(state.file.Get(), state.written);
    return 0;
}

int Replacement::Commit(bool& unsupported) {
    unsupported = false;
    State& state = *m_state;
    if (const int code = CopyMetadata(state.file.Get(), state.target); code != 0) {
        return code;
    }
    if (const int code = state.flushAhead.Wait(); code != 0) {
        return code;
    }
    if (Step(FileStep::Sync, [&] { return ::fsync(state.file.Get()); }) != 0) {
        return errno;
    }
    if (state.kind == TemporaryKind::Unnamed) {
        // Linking by descriptor (AT_EMPTY_PATH) needs a privilege; the /proc entry does not.
        const std::string self = "/proc/self/fd/" + std::to_string(state.file.Get());
        const int code = ClaimTemporaryName(
            state.folder.Get(), state.target.name, state.entry, [&](const std::string& name) {
                return Step(FileStep::Link, [&] {
                    return ::linkat(AT_FDCWD, self.c_str(), state.folder.Get(), name.c_str(),
                                    AT_SYMLINK_FOLLOW);
                });
            });
        if (code != 0) {
            unsupported = code == ENOENT; // no /proc in this process's view
            return code;
        }
    }
    if (const int code = state.file.Close(); code != 0) {
        return code;
    }
    if (Step(FileStep::Rename, [&] {
            return ::renameat(state.folder.Get(), state.entry.Name().c_str(), state.folder.Get(),
                              state.target.name.c_str());
        }) != 0) {
        return errno;
    }
    state.entry.Release();
    RemoveLeftovers(state.folder.Get(), state.target.name);
    // Makes the rename itself durable. Its failure is not reported: the target already holds the
    // new content, and a false result would claim it was as before.
    static_cast<void>(Step(FileStep::SyncFolder, [&] { return ::fsync(state.folder.Get()); }));
    return 0;
}

} // namespace cryptbf::platform::posix
