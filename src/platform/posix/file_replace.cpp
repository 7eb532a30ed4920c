#include "file_replace.h"

#include "flush_ahead.h"
#include "platform/common/held_content.h"
#include "platform/common/temporary_name.h"
#include "platform/file_io.h"
#include "platform/secure_wipe.h"
#include "writer_lock.h"

#include <acl/libacl.h>
#include <algorithm>
#include <attr/libattr.h>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <sys/file.h>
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

// A named temporary file is created without permissions, locked, and only then made readable
// and writable by its owner: a file without permissions and without a lock may be one whose
// writer has not locked it yet, and is left alone for these seconds.
constexpr time_t LockGraceSeconds = 5;

// Takes the temporary file as its writer's: a sweep removes only temporary files whose lock it
// can take itself, that is files whose writer is gone. The lock goes with the open file, so it
// holds until the file is closed after its rename, or until the process ends however it ends.
// It waits: the sweep of another writer may hold it for a moment to look at a new named file,
// which it then leaves alone.
int LockTemporary(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// True when the file open as fd is a temporary file whose writer is gone: no one holds its lock,
// and it is not one that a writer has only just created.
bool WriterIsGone(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return false; // a live writer holds it (or it cannot be told): left alone
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return false;
    }
    return (info.st_mode & 07777) != 0 || ::time(nullptr) - info.st_ctime >= LockGraceSeconds;
}

enum class SlotState { Free, Taken, Removed };

// Removes the temporary file named name in folder when its writer was killed before it put the
// file in place; a temporary file of a writer still at work is locked and stays.
SlotState RemoveIfWriterGone(int folder, const std::string& name) {
    FileDescriptor leftover(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!leftover.IsOpen()) {
        return errno == ENOENT ? SlotState::Free : SlotState::Taken;
    }
    if (!WriterIsGone(leftover.Get())) {
        return SlotState::Taken;
    }
    // Still the file that was locked (the name may have been taken over meanwhile).
    struct stat locked {};
    struct stat named {};
    const bool removed = ::fstat(leftover.Get(), &locked) == 0 &&
                         ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                         locked.st_dev == named.st_dev && locked.st_ino == named.st_ino &&
                         ::unlinkat(folder, name.c_str(), 0) == 0;
    return removed ? SlotState::Removed : SlotState::Taken;
}

// Removes the temporary files of this target whose writers were killed, trying their names (see
// SweptSlots): the folder is not read.
void RemoveLeftovers(int folder, std::string_view targetName) {
    for (std::size_t slot = 0, free = 0; slot < TemporaryNameSlots && free < SweptSlots; ++slot) {
        const bool isFree =
            RemoveIfWriterGone(folder, TemporaryNameFor(targetName, slot)) == SlotState::Free;
        free = isFree ? free + 1 : 0;
    }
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
    // Removes the name now.
    void Remove() noexcept {
        if (!m_name.empty()) {
            ::unlinkat(m_folder, m_name.c_str(), 0);
            m_name.clear();
        }
    }
    const std::string& Name() const noexcept { return m_name; }
    void Release() noexcept { m_name.clear(); }

private:
    int m_folder = -1;
    std::string m_name;
};

// Takes the first slot whose name is free, or whose file a killed writer left (it is removed);
// create(name) returns -1 and sets errno like linkat/openat.
template <class Create>
int ClaimTemporaryName(int folder, std::string_view targetName, TemporaryEntry& entry,
                       Create create) {
    for (std::size_t slot = 0; slot < TemporaryNameSlots; ++slot) {
        std::string name = TemporaryNameFor(targetName, slot);
        int code = create(name) == 0 ? 0 : errno;
        if (code == EEXIST && RemoveIfWriterGone(folder, name) == SlotState::Removed) {
            code = create(name) == 0 ? 0 : errno;
        }
        if (code == 0) {
            entry.Set(folder, std::move(name));
            return 0;
        }
        if (code != EEXIST) {
            return code;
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

int LibraryError() {
    return errno != 0 ? errno : EIO;
}

// Owner, permissions, access list and extended attributes of the file being replaced, given to
// the complete new file just before it takes the target's place. The access list and the
// attributes are copied by the system's libraries for it (libacl, libattr), which know which
// attributes carry permissions and which may not be copied.
int CopyMetadata(int fd, int targetFd, const Target& target) {
    if (!target.exists) {
        // As a plain create would make it: 0666 less the umask (the new file was made owner-only).
        return ::fchmod(fd, 0666 & ~CurrentUmask()) == 0 ? 0 : errno;
    }
    // The owner first: changing it clears set-user-ID bits, which the mode then restores.
    if (target.info.st_uid != ::geteuid() || target.info.st_gid != ::getegid()) {
        if (::fchown(fd, target.info.st_uid, target.info.st_gid) != 0) {
            // Only a privileged process may give a file away: the new file then stays ours.
        }
    }
    // The permission bits and the access list (or the bits alone where there is none).
    errno = 0;
    if (::perm_copy_fd(nullptr, targetFd, nullptr, fd, nullptr) != 0) {
        return LibraryError();
    }
    errno = 0;
    if (::attr_copy_fd(nullptr, targetFd, nullptr, fd, nullptr, nullptr) != 0) {
        return LibraryError();
    }
    // The bits the access list has no place for (set-user-ID, set-group-ID, sticky); the group
    // bits given again are the list's mask as copied.
    return ::fchmod(fd, target.info.st_mode & 07777) == 0 ? 0 : errno;
}

// Whether the new file open as fd can be given the owner and group of the file it replaces
// (info): always where they are this process's, else only as far as the system lets this user
// give a file away (a privileged process may; a member of the group may give the group, not the
// owner).
bool CanGiveOwner(int fd, const struct stat& info) {
    if (info.st_uid == ::geteuid() && info.st_gid == ::getegid()) {
        return true;
    }
    return ::fchown(fd, info.st_uid, info.st_gid) == 0 || (errno != EPERM && errno != EACCES);
}

// The path of the file that fd holds open, as the kernel found it: "" where it cannot tell.
std::string OpenedPath(int fd) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink(self.c_str(), path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/') {
        return {};
    }
    path.resize(static_cast<std::size_t>(length));
    return path;
}

// Opens the target's folder and names the target in it.
int OpenFolderOf(const std::string& path, FileDescriptor& folder, Target& target) {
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
    return 0;
}

// Not an errno value: the folder entry of the target names another file than the one opened.
constexpr int TargetMoved = -1;

// Opening the target again after it moved: another writer may put its new file in place at
// any moment; a name that keeps changing under us is reported rather than chased forever.
constexpr int MaxOpenAttempts = 20;

// Finds where the regular file that the kernel opened as targetFd sits (through the links of
// path), and checks that the folder entry found is that very file.
int LocateOpenedTarget(const std::string& path, int targetFd, FileDescriptor& folder,
                       Target& target) {
    struct stat link {};
    std::string located = path;
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        located = OpenedPath(targetFd);
        if (located.empty()) {
            // No /proc: the links are followed again here; the check below makes sure they still
            // lead to what the kernel opened.
            located = path;
            if (const int code = ResolveLinks(located); code != 0) {
                return code;
            }
        }
    }
    if (const int code = OpenFolderOf(located, folder, target); code != 0) {
        return code;
    }
    struct stat named {};
    if (::fstatat(target.folder, target.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    if (named.st_dev != target.info.st_dev || named.st_ino != target.info.st_ino) {
        return TargetMoved; // nothing is replaced on a guess
    }
    return 0;
}

// Whether a path with this text names a descriptor: the number after prefix.
int DescriptorAfter(std::string_view path, std::string_view prefix) {
    if (!path.starts_with(prefix) || path.size() == prefix.size() ||
        path.size() - prefix.size() > 9) {
        return -1;
    }
    int fd = 0;
    for (const char c : path.substr(prefix.size())) {
        if (c < '0' || c > '9') {
            return -1;
        }
        fd = fd * 10 + (c - '0');
    }
    return fd;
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

int DescriptorNamedBy(std::string_view path) {
    if (path == "/dev/stdin") {
        return STDIN_FILENO;
    }
    if (path == "/dev/stdout") {
        return STDOUT_FILENO;
    }
    if (path == "/dev/stderr") {
        return STDERR_FILENO;
    }
    for (const std::string& prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                      "/proc/" + std::to_string(::getpid()) + "/fd/"}) {
        if (const int fd = DescriptorAfter(path, prefix); fd >= 0) {
            return fd;
        }
    }
    return -1;
}

mode_t CurrentUmask() {
    // Linux 4.7 and later tell it in /proc; asking umask() itself means setting it for a moment,
    // which a file created meanwhile by another thread would feel.
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr) {
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        }
        std::fclose(status);
        if (found) {
            return static_cast<mode_t>(mask);
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

int OpenForRead(std::string_view path, FileDescriptor& file, struct stat& info) {
    std::string systemPath;
    if (!ToSystemPath(path, systemPath)) {
        return EINVAL;
    }
    const int named = DescriptorNamedBy(systemPath);
    file.Reset(Step(FileStep::OpenForRead, [&] {
        return named >= 0 ? ::fcntl(named, F_DUPFD_CLOEXEC, 3)
                          : ::open(systemPath.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    }));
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

namespace {

// The streams this process has read, by their identity. A stream read only as far as its first
// bytes keeps its descriptor, so that a later read goes on where that one stopped.
struct KeptStream {
    dev_t device;
    ino_t inode;
    std::shared_ptr<const StreamCopy> copy;
    std::shared_ptr<FileDescriptor> rest; // open while the copy has not reached the end
};

std::mutex& KeptStreamsLock() {
    static std::mutex lock;
    return lock;
}

std::vector<KeptStream>& KeptStreams() {
    static std::vector<KeptStream> streams;
    return streams;
}

KeptStream* KeptStreamOf(const struct stat& info) {
    for (auto& kept : KeptStreams()) {
        if (kept.device == info.st_dev && kept.inode == info.st_ino) {
            return &kept;
        }
    }
    return nullptr;
}

StreamCopy::ReadCall ReadingFrom(int fd) {
    return [fd](char* text, std::size_t size, std::size_t& got) {
        return ReadInto(fd, text, size, got);
    };
}

// The kept copy of a stream, read on (into a new copy) until it holds limit bytes or the end.
int ReadKeptOn(KeptStream& kept, std::uint64_t limit) {
    if (kept.copy->Ended() || kept.copy->Size() >= limit) {
        return 0;
    }
    auto more = StreamCopy::ContinuedFrom(*kept.copy);
    const int code = more->ReadUpTo(ReadingFrom(kept.rest->Get()), limit, ENOMEM);
    if (code != 0) {
        return code;
    }
    kept.copy = std::move(more);
    if (kept.copy->Ended()) {
        kept.rest.reset();
    }
    return 0;
}

// Where each descriptor named as a regular file stood when this process first opened it.
struct KeptOffset {
    int descriptor;
    off_t offset;
};

std::vector<KeptOffset>& KeptOffsets() {
    static std::vector<KeptOffset> offsets;
    return offsets;
}

int StartAtFirstOffset(int descriptor, ReadSource& source) {
    auto& offsets = KeptOffsets();
    const auto kept = std::find_if(offsets.begin(), offsets.end(),
                                   [&](const KeptOffset& k) { return k.descriptor == descriptor; });
    off_t offset = 0;
    if (kept != offsets.end()) {
        offset = kept->offset;
    } else if (offset = ::lseek(source.file.Get(), 0, SEEK_CUR); offset < 0) {
        return errno;
    } else {
        offsets.push_back({descriptor, offset});
    }
    if (::lseek(source.file.Get(), offset, SEEK_SET) < 0) {
        return errno;
    }
    source.start = static_cast<std::uint64_t>(offset);
    return 0;
}

bool IsStream(const struct stat& info) {
    return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

} // namespace

int OpenSource(std::string_view path, ReadSource& source, std::uint64_t limit) {
    std::string systemPath;
    if (!ToSystemPath(path, systemPath)) {
        return EINVAL;
    }
    const std::lock_guard<std::mutex> guard(KeptStreamsLock());
    // A stream read before is not opened again: a FIFO would wait for a writer that is gone.
    struct stat seen {};
    const int named = DescriptorNamedBy(systemPath);
    if ((named >= 0 ? ::fstat(named, &seen) : ::stat(systemPath.c_str(), &seen)) == 0 &&
        IsStream(seen)) {
        if (KeptStream* kept = KeptStreamOf(seen)) {
            if (const int code = ReadKeptOn(*kept, limit); code != 0) {
                return code;
            }
            source.info = seen;
            source.stream = kept->copy;
            return 0;
        }
    }
    if (const int code = OpenForRead(path, source.file, source.info); code != 0) {
        return code;
    }
    if (!IsStream(source.info)) {
        return named >= 0 ? StartAtFirstOffset(named, source) : 0;
    }
    // A device named by its path gives what it makes, not a file's bytes: /dev/zero never ends,
    // /dev/null passes for an empty file. Standard input, whatever it is, is the user's to give.
    if (S_ISCHR(source.info.st_mode) && named < 0) {
        source.file.Reset(-1);
        return NotAFileToRead;
    }
    auto copy = std::make_shared<StreamCopy>();
    if (const int code = copy->ReadUpTo(ReadingFrom(source.file.Get()), limit, ENOMEM); code != 0) {
        return code;
    }
    auto rest = std::make_shared<FileDescriptor>(copy->Ended() ? -1 : source.file.Release());
    source.file.Reset(-1);
    KeptStreams().push_back({source.info.st_dev, source.info.st_ino, copy, std::move(rest)});
    source.stream = std::move(copy);
    return 0;
}

std::uint64_t SourceSize(const ReadSource& source) {
    if (source.stream) {
        return source.stream->Size();
    }
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(source.info.st_size, 0));
    return size - std::min(size, source.start);
}

int CheckUnchanged(const ReadSource& source, std::uint64_t done) {
    if (source.stream) {
        return 0;
    }
    struct stat now {};
    if (Step(FileStep::Size, [&] { return ::fstat(source.file.Get(), &now); }) != 0) {
        return errno;
    }
    const auto& before = source.info;
    if (done != SourceSize(source) || now.st_size != before.st_size ||
        now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
        return FileChangedWhileRead;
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
    // Declared before the entries, which remove their names through the folder.
    FileDescriptor folder;
    TemporaryEntry entry;
    // The target as the kernel opened it (an existing one), written into when it is a stream.
    FileDescriptor targetFile;
    // An empty file that this writer created to hold the target's place (a link to a missing
    // file): removed again unless the new content takes its place.
    FileDescriptor placeholderFolder;
    TemporaryEntry placeholder;
    FileDescriptor file;
    Target target;
    TemporaryKind temporaryKind = TemporaryKind::Unnamed;
    TargetKind kind = TargetKind::Replaced;
    HeldContent held;
    std::uint64_t written = 0;
    std::optional<FileVersion> expected;
    // Declared after the file, whose descriptor a running flush uses.
    FlushAhead flushAhead;

    // A temporary file's name goes while the file is still open, and so locked: once it is
    // closed, its slot may be taken over by another writer, and the name would then be that
    // writer's file.
    ~State() { entry.Remove(); }
};

Replacement::Replacement() : m_state(std::make_unique<State>()) {}

Replacement::~Replacement() = default;

Replacement::Replacement(Replacement&&) noexcept = default;

Replacement& Replacement::operator=(Replacement&&) noexcept = default;

TargetKind Replacement::Kind() const noexcept {
    return m_state->kind;
}

void Replacement::ExpectVersion(const FileVersion& version) {
    m_state->expected = version;
}

int Replacement::LockTarget(WriterLock& lock) {
    const State& state = *m_state;
    if (const int code = lock.Take(state.folder.Get(), state.target.name); code != 0) {
        return code;
    }
    if (state.expected && (!lock.Holds() || VersionOf(lock.Info()) != *state.expected)) {
        return FileChangedSinceRead;
    }
    return 0;
}

int Replacement::CommitInPlace() {
    State& state = *m_state;
    WriterLock lock;
    if (const int code = LockTarget(lock); code != 0) {
        return code;
    }
    // The new content is complete: from the truncation to the end of the flush the target is
    // neither version, which is the price of a file that cannot be replaced. Written into the
    // file the name leads to now, under its lock.
    const int fd = lock.Holds() ? lock.Fd() : state.targetFile.Get();
    if (::ftruncate(fd, 0) != 0) {
        return errno;
    }
    if (const int code =
            state.held.WriteTo([fd](std::string_view piece) { return WriteAll(fd, piece); });
        code != 0) {
        return code;
    }
    if (lock.Holds()) {
        // Only the file's owner may set its times: a member of its group writes it with the
        // clock's time alone.
        static_cast<void>(WriteAfter(fd, lock.Info()));
    }
    if (Step(FileStep::Sync, [&] { return ::fsync(fd); }) != 0) {
        return errno;
    }
    return state.targetFile.Close();
}

// Creates the temporary file of that kind in the target's folder, owner-only from its first
// byte and locked as its writer's.
int Replacement::CreateTemporary(TemporaryKind kind, bool& unsupported) {
    State& state = *m_state;
    if (kind == TemporaryKind::Unnamed) {
        state.file.Reset(Step(FileStep::CreateUnnamed, [&] {
            return ::openat(state.folder.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        }));
        if (!state.file.IsOpen()) {
            const int code = errno;
            // Kernels and file systems without unnamed files answer with one of these.
            unsupported = code == EOPNOTSUPP || code == EISDIR || code == EINVAL;
            return code;
        }
        // Locked before it has a name: no sweep can ever see it unlocked.
        return LockTemporary(state.file.Get());
    }
    const int code = ClaimTemporaryName(
        state.folder.Get(), state.target.name, state.entry, [&](const std::string& name) {
            state.file.Reset(Step(FileStep::CreateNamed, [&] {
                return ::openat(state.folder.Get(), name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0);
            }));
            return state.file.IsOpen() ? 0 : -1;
        });
    if (code != 0) {
        return code;
    }
    if (const int lockCode = LockTemporary(state.file.Get()); lockCode != 0) {
        return lockCode;
    }
    return ::fchmod(state.file.Get(), 0600) == 0 ? 0 : errno;
}

int Replacement::Open(std::string_view path, TemporaryKind kind, bool& unsupported) {
    unsupported = false;
    std::string systemPath;
    if (!ToSystemPath(path, systemPath)) {
        return EINVAL;
    }
    if (systemPath.empty()) {
        return ENOENT;
    }
    // Between the kernel's open of the target and the look at its folder entry, another writer
    // may put its complete new file in place: the target is then opened again, as it is now.
    for (int attempt = 1;; ++attempt) {
        const int code = OpenTarget(systemPath, kind, unsupported);
        if (code != TargetMoved) {
            return code;
        }
        if (attempt == MaxOpenAttempts) {
            return EAGAIN;
        }
        m_state = std::make_unique<State>();
    }
}

int Replacement::OpenTarget(const std::string& systemPath, TemporaryKind kind, bool& unsupported) {
    State& state = *m_state;
    state.temporaryKind = kind;

    // A path that names an open descriptor is that descriptor.
    if (const int named = DescriptorNamedBy(systemPath); named >= 0) {
        return OpenNamedDescriptor(named);
    }

    // The kernel opens the target: it follows the links, under its protections (a link planted
    // by another user in a shared sticky folder is refused), and checks that it may be written.
    // A FIFO waits here for its reader, as for any writer.
    state.targetFile.Reset(Step(FileStep::ResolveTarget, [&] {
        return ::open(systemPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }));
    if (!state.targetFile.IsOpen()) {
        bool created = false;
        if (const int code = OpenMissingTarget(systemPath, kind, unsupported, created); !created) {
            return code;
        }
    }
    if (::fstat(state.targetFile.Get(), &state.target.info) != 0) {
        return errno;
    }
    if (!S_ISREG(state.target.info.st_mode)) {
        // A FIFO, a device, a terminal: written into, never replaced.
        state.kind = TargetKind::Stream;
        return 0;
    }
    state.target.exists = true;
    if (const int code =
            LocateOpenedTarget(systemPath, state.targetFile.Get(), state.folder, state.target);
        code != 0) {
        if (code == TargetMoved) {
            // The place this writer held is another writer's file now: not ours to remove.
            state.placeholder.Release();
        }
        return code;
    }
    const int code = CreateTemporary(kind, unsupported);
    if ((code == EACCES || code == EPERM) && state.placeholder.Name().empty()) {
        // The folder takes no new file, but the target may be written (it was opened for it):
        // the one write the user is allowed, made once the whole new content is here.
        state.kind = TargetKind::InPlace;
        state.file.Reset(-1);
        return 0;
    }
    if (code == 0 && !CanGiveOwner(state.file.Get(), state.target.info)) {
        // A new file would be this user's: a member of the file's group who may write it would
        // take it from its owner. The file itself is written instead, so that its owner, group,
        // permissions and access list stay exactly.
        state.kind = TargetKind::InPlace;
        state.entry.Remove(); // while the file is still locked (see State's destructor)
        state.file.Reset(-1);
    }
    return code;
}

int Replacement::OpenNamedDescriptor(int named) {
    State& state = *m_state;
    state.targetFile.Reset(
        Step(FileStep::ResolveTarget, [&] { return ::fcntl(named, F_DUPFD_CLOEXEC, 3); }));
    if (!state.targetFile.IsOpen()) {
        return errno;
    }
    if (::fstat(state.targetFile.Get(), &state.target.info) != 0) {
        return errno;
    }
    if (S_ISDIR(state.target.info.st_mode)) {
        return EISDIR;
    }
    state.kind = TargetKind::Stream;
    return 0;
}

int Replacement::OpenMissingTarget(const std::string& systemPath, TemporaryKind kind,
                                   bool& unsupported, bool& created) {
    State& state = *m_state;
    created = false;
    const int code = errno;
    if (code == ENXIO) {
        struct stat info {};
        if (::stat(systemPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            return ENOTSUP; // a socket is no file to write into
        }
    }
    if (code != ENOENT) {
        return code;
    }
    struct stat link {};
    if (::lstat(systemPath.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        // Nothing there: a new file at the path.
        if (const int folderCode = OpenFolderOf(systemPath, state.folder, state.target);
            folderCode != 0) {
            return folderCode;
        }
        return CreateTemporary(kind, unsupported);
    }
    // A link to a file not yet there: the kernel creates it where the link leads, under its
    // protections; the empty file holds the place until the new content takes it.
    state.targetFile.Reset(
        ::open(systemPath.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666));
    if (!state.targetFile.IsOpen()) {
        return errno;
    }
    const std::string path = OpenedPath(state.targetFile.Get());
    if (!path.empty()) {
        Target createdTarget;
        if (OpenFolderOf(path, state.placeholderFolder, createdTarget) == 0) {
            state.placeholder.Set(state.placeholderFolder.Get(), createdTarget.name);
        }
    }
    created = true;
    return 0;
}

int Replacement::Write(std::string_view bytes) {
    State& state = *m_state;
    switch (state.kind) {
    case TargetKind::Stream:
        return WriteAll(state.targetFile.Get(), bytes);
    case TargetKind::InPlace:
        return state.held.Append(bytes) ? 0 : ENOMEM;
    case TargetKind::Replaced:
        break;
    }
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
    if (state.kind == TargetKind::Stream) {
        return 0; // every byte went out with its write; a FIFO or a terminal has nothing to flush
    }
    if (state.kind == TargetKind::InPlace) {
        return CommitInPlace();
    }
    if (const int code = Prepare(); code != 0) {
        return code;
    }
    if (HoldInCurrentGroup(*this)) {
        return 0;
    }
    if (const int code = Flush(unsupported); code != 0) {
        return code;
    }
    if (const int code = PutInPlace(); code != 0) {
        return code;
    }
    SweepLeftovers();
    // Makes the rename itself durable. Its failure is not reported: the target already holds the
    // new content, and a false result would claim it was as before.
    static_cast<void>(Step(FileStep::SyncFolder, [&] { return ::fsync(Folder()); }));
    return 0;
}

int Replacement::Prepare() {
    State& state = *m_state;
    if (Step(FileStep::CopyMetadata, [&] {
            const int code = CopyMetadata(state.file.Get(), state.targetFile.Get(), state.target);
            errno = code;
            return code == 0 ? 0 : -1;
        }) != 0) {
        return errno;
    }
    if (const int code = state.flushAhead.Wait(); code != 0) {
        return code;
    }
    // Not needed any more; a held replace keeps as few descriptors open as it can.
    state.targetFile.Reset(-1);
    // The write-back starts now, so that the flush finds it done (or under way) when it comes:
    // a group's files then reach the disk together. Only a start: its failure shows in the flush.
    static_cast<void>(::sync_file_range(state.file.Get(), 0, 0, SYNC_FILE_RANGE_WRITE));
    return 0;
}

int Replacement::Flush(bool& unsupported) {
    unsupported = false;
    State& state = *m_state;
    if (Step(FileStep::Sync, [&] { return ::fsync(state.file.Get()); }) != 0) {
        return errno;
    }
    if (state.temporaryKind == TemporaryKind::Unnamed) {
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
    return 0;
}

int Replacement::PutInPlace() {
    State& state = *m_state;
    // From the check to the rename no other writer of the file comes between.
    WriterLock lock;
    if (const int code = LockTarget(lock); code != 0) {
        return code;
    }
    if (lock.Holds()) {
        if (!state.target.exists || lock.Info().st_dev != state.target.info.st_dev ||
            lock.Info().st_ino != state.target.info.st_ino) {
            // Another writer put its file in place since this one opened the target: that file's
            // owner, permissions and access list are the ones to keep.
            Target current = state.target;
            current.exists = true;
            current.info = lock.Info();
            if (const int code = CopyMetadata(state.file.Get(), lock.Fd(), current); code != 0) {
                return code;
            }
        }
        if (const int code = WriteAfter(state.file.Get(), lock.Info()); code != 0) {
            return code;
        }
    }
    if (Step(FileStep::Rename, [&] {
            return ::renameat(state.folder.Get(), state.entry.Name().c_str(), state.folder.Get(),
                              state.target.name.c_str());
        }) != 0) {
        return errno;
    }
    state.entry.Release();
    state.placeholder.Release();
    // Closed only now: its lock keeps sweeps of other writers off the file until it is in place.
    // The flush has reported what close could.
    static_cast<void>(state.file.Close());
    return 0;
}

void Replacement::SweepLeftovers() {
    RemoveLeftovers(m_state->folder.Get(), m_state->target.name);
}

void Replacement::LeaveTarget() noexcept {
    m_state->placeholder.Release();
}

std::optional<FileIdentity> Replacement::TargetIdentity() const {
    struct stat info {};
    if (::fstatat(m_state->folder.Get(), m_state->target.name.c_str(), &info,
                  AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

FileIdentity Replacement::NewFileIdentity() const {
    struct stat info {};
    static_cast<void>(::fstat(m_state->file.Get(), &info));
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

int Replacement::Folder() const noexcept {
    return m_state->folder.Get();
}

} // namespace cryptbf::platform::posix
