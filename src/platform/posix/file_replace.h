// Internal to the POSIX file services: the steps of whole-file access with their test seam, and
// the crash-safe replace of a file, shared by the whole-file calls (file_io.cpp) and the streaming
// ones (file_stream.cpp).
#pragma once

#include "platform/common/stream_copy.h"
#include "platform/file_identity.h"
#include "platform/file_io_test_hooks.h"
#include "platform/file_version.h"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace cryptbf::platform::posix {

FileStepHook& StepHook();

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
    void Reset(int fd) noexcept;
    // Gives the descriptor up without closing it.
    int Release() noexcept { return std::exchange(m_fd, -1); }
    // 0, or the error of close (which can carry a late write error on some file systems).
    int Close() noexcept;

private:
    int m_fd;
};

// The OS takes zero-terminated paths: a path with a NUL byte inside would name another file.
bool ToSystemPath(std::string_view path, std::string& systemPath);

// Opens path for reading (sharing it with everyone, as every read here does) and checks that it
// is no folder. A path that names an open descriptor (DescriptorNamedBy) gives a copy of it.
// 0 or the system error code.
int OpenForRead(std::string_view path, FileDescriptor& file, struct stat& info);

// What a read opens: a regular file, or the copy of a stream.
struct ReadSource {
    FileDescriptor file;                      // a regular file (or nothing for a stream)
    struct stat info {};                      // as it was when opened
    std::shared_ptr<const StreamCopy> stream; // a stream's bytes
    std::uint64_t start = 0;                  // where the file's reading starts
};

// The bytes a source holds from its start: a stream's, or the file's size when opened.
std::uint64_t SourceSize(const ReadSource& source);

// Opens path for reading as OpenForRead does; a stream is read the first time this process opens
// it, to its end or until it has given limit bytes, and its copy is given again to every later
// open (read on as far as that open wants). A character device named by its path (not standard
// input or another descriptor the process holds) is refused with NotAFileToRead. A regular file
// named by a descriptor (standard input) shares its position with every duplicate: each open reads
// it from where it stood when this process first opened it.
int OpenSource(std::string_view path, ReadSource& source,
               std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

// After a regular file was read to its end (done bytes in all): 0, or FileChangedWhileRead when
// the file no longer has the size or the modification time it had when it was opened, or the
// bytes read fall short of that size.
int CheckUnchanged(const ReadSource& source, std::uint64_t done);

// One read call's worth of the loop: fills text from fd until it is full or the file ends;
// done receives the bytes delivered. EINTR is retried.
int ReadInto(int fd, char* text, std::size_t size, std::size_t& done);

// The standard stream or open descriptor that path names, when it names one: "/dev/stdin",
// "/dev/stdout", "/dev/stderr", "/dev/fd/N", "/proc/self/fd/N" and "/proc/PID/fd/N" of this
// process. Such a path is taken as that descriptor, as shells take it: written at its position
// (after what the shell already wrote there), never reopened, truncated or replaced. -1 otherwise.
int DescriptorNamedBy(std::string_view path);

// The umask of the process, read without changing it where /proc tells it.
mode_t CurrentUmask();

enum class TemporaryKind { Unnamed, Named };

class WriterLock;

// How the new content reaches the target.
enum class TargetKind {
    Replaced, // a new file beside the target takes its place in one step (a regular file)
    Stream,   // written straight into what is there (FIFO, device, terminal, an open descriptor)
    InPlace,  // the folder takes no new file but the target may be written: rewritten in place
              // once the whole new content is ready
};

// A new file beside the target that takes the target's place in one step on Commit. Until then,
// and whenever a step fails, the target keeps its content; the destructor removes whatever
// temporary file is left. The target is opened by the kernel (links resolved by it, under its
// protections), and the file it opened is the one replaced. A target that is not a regular file
// is written into instead; a socket is refused.
class Replacement final {
public:
    Replacement();
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    // A commit group (platform/commit_group.h) holds replaces that are ready.
    Replacement(Replacement&&) noexcept;
    Replacement& operator=(Replacement&&) noexcept;

    // Opens the target and, for a regular file, creates the temporary file of that kind (owner
    // only, locked while it is written). unsupported is set when this kind of temporary file
    // cannot be had here at all.
    int Open(std::string_view path, TemporaryKind kind, bool& unsupported);
    TargetKind Kind() const noexcept;
    // The version of the target the new content was made from: Commit replaces only that version
    // (FileChangedSinceRead otherwise).
    void ExpectVersion(const FileVersion& version);
    int Write(std::string_view bytes);
    // Owner, permissions, access list and extended attributes, flush, name, rename over the
    // target, flush of the folder. unsupported is set when the unnamed file cannot be given a
    // name here (no /proc). Under a commit group's scope a new file that replaces the target is
    // handed to the group once prepared (0 then means held, see platform/commit_group.h).
    int Commit(bool& unsupported);

    // Commit's steps for a group. Prepare gives the complete new file the target's metadata and
    // starts its flush; Flush waits for that flush and names an unnamed file; PutInPlace takes
    // the target's writer lock, checks the version expected and renames the new file over the
    // target. SweepLeftovers removes the target's temporary files of writers that are gone (this
    // one's is locked until it is in place). The folder's flush is the caller's.
    int Prepare();
    int Flush(bool& unsupported);
    int PutInPlace();
    void SweepLeftovers();
    // Given up because the target's name holds another writer's file now: a place that this
    // writer held there (a link to a missing file) is that file's, and stays.
    void LeaveTarget() noexcept;
    // What the target's name holds now (nothing: nullopt), and the new file, once flushed.
    std::optional<FileIdentity> TargetIdentity() const;
    FileIdentity NewFileIdentity() const;
    // The open folder of the target.
    int Folder() const noexcept;

private:
    int OpenTarget(const std::string& systemPath, TemporaryKind kind, bool& unsupported);
    // The target as the open descriptor its path names (a /dev/fd or /proc/self/fd path).
    int OpenNamedDescriptor(int named);
    // After the kernel's open failed (errno): nothing there becomes a new file, a link to a file
    // not yet there a placeholder where it leads (created is then true), anything else an error.
    int OpenMissingTarget(const std::string& systemPath, TemporaryKind kind, bool& unsupported,
                          bool& created);
    int CreateTemporary(TemporaryKind kind, bool& unsupported);
    // Takes the target's writer lock and checks the version expected, if any.
    int LockTarget(WriterLock& lock);
    int CommitInPlace();

    struct State;
    std::unique_ptr<State> m_state;
};

// Hands a prepared replacement to the commit group of this thread's scope (its state moves
// there). False, and nothing moved, when the thread has none.
bool HoldInCurrentGroup(Replacement& replacement);

} // namespace cryptbf::platform::posix
