// Internal to the Windows file services: the steps of file access with their test seam, and the
// crash-safe replace of a file, shared by the whole-file calls (file_io.cpp) and the streaming
// ones (file_stream.cpp).
#pragma once

#include "platform/common/stream_copy.h"
#include "platform/file_identity.h"
#include "platform/file_io_test_hooks.h"
#include "platform/file_version.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <windows.h>

namespace cryptbf::platform::windows {

FileStepHook& StepHook();

// Runs call() unless the test seam makes this step fail: then the thread's last error is set and
// failed is returned, as the system call itself would on failure.
template <class Call, class Result = decltype(std::declval<Call>()())>
Result Step(FileStep step, Result failed, Call call) {
    if (const auto& hook = StepHook(); hook) {
        if (const std::int32_t code = hook(step); code != 0) {
            SetLastError(static_cast<DWORD>(code));
            return failed;
        }
    }
    return call();
}

inline std::int32_t LastError() {
    return static_cast<std::int32_t>(GetLastError());
}

class FileHandle final {
public:
    explicit FileHandle(HANDLE handle = INVALID_HANDLE_VALUE) noexcept : m_handle(handle) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    HANDLE Get() const noexcept { return m_handle; }
    bool IsOpen() const noexcept { return m_handle != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE handle) noexcept {
        Close();
        m_handle = handle;
    }
    void Close() noexcept {
        if (IsOpen()) {
            CloseHandle(std::exchange(m_handle, INVALID_HANDLE_VALUE));
        }
    }

private:
    HANDLE m_handle;
};

// What a read opened: a file on a disk, its size and last write time as they were then; or the
// copy of standard input.
struct ReadSource {
    FileHandle file;
    std::uint64_t size = 0;
    FILETIME lastWrite{};
    FileVersion version;                      // of a file on a disk, as it was when opened
    std::shared_ptr<const StreamCopy> stream; // standard input's bytes
};

// Opens path (UTF-8) for reading, leaving everyone else free to read, write, rename and delete
// it, and takes its size. A folder is refused, and so is a device or a pipe (NotAFileToRead): a
// name that Windows reserves (NUL, CON, COM1, also with an extension) opens a device, and the
// nothing that a device gives would pass for an empty file. The name StandardInputPath() gives
// is standard input, whatever it is connected to: read the first time, to its end or until it
// has given limit bytes, its copy given to every later open (read on as far as that open wants).
// 0 or the system error code.
std::int32_t OpenForRead(std::string_view path, ReadSource& source,
                         std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

// After a file was read to its end (done bytes in all): 0, or FileChangedWhileRead when it no
// longer has the size or the last write time it had when it was opened, or the bytes read fall
// short of that size. Another program saving it meanwhile leaves neither version in what was read.
std::int32_t CheckUnchanged(const ReadSource& source, std::uint64_t done);

// Fills text[0, size) from file until it is full or the file ends; done receives the bytes
// delivered.
std::int32_t ReadInto(HANDLE file, char* text, std::size_t size, std::size_t& done);

// A new file beside the target that takes the target's place in one step on Commit. Until then,
// and whenever a step fails, the target keeps its content; the destructor deletes whatever
// temporary file is left. The new file is marked for deletion while it is written, so that it
// dies with the process however the process ends, and an existing target's is readable by its
// owner only until it takes the target's place. A target that is a device or a pipe (NUL, CON, a
// named pipe) is written into, never replaced, and so is standard output, named as
// StandardOutputPath() gives it; a name with a stream (a.Key:s) is refused. An existing target
// in a folder that takes no new file, where the target itself may be written, is rewritten in
// place on Commit, once its whole new content is held: it keeps its security descriptor,
// attributes and streams, and a failure during that rewrite can leave it cut short.
class Replacement final {
public:
    Replacement();
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    // A commit group (platform/commit_group.h) holds replaces that are ready.
    Replacement(Replacement&&) noexcept;
    Replacement& operator=(Replacement&&) noexcept;

    // Finds the target (through symbolic links), checks that it may be replaced and creates the
    // new file beside it; or opens a device or pipe to write into.
    std::int32_t Open(std::string_view path);
    // The version of the target the new content was made from: Commit replaces only that version
    // (FileChangedSinceRead otherwise).
    void ExpectVersion(const FileVersion& version);
    std::int32_t Write(std::string_view bytes);
    // Flush, then the new file in place of the target (keeping its hidden and system
    // attributes) under the target's writer lock, then the sweep of temporary files of the
    // target whose writers are gone. Under a commit group's scope the complete new file is handed
    // to the group instead (0 then means held, see platform/commit_group.h).
    std::int32_t Commit();

    // Commit's steps for a group: Flush makes the new file durable; PutInPlace takes the target's
    // writer lock, checks the version expected, lets the new file outlive its handle and replaces
    // the target with it; SweepLeftovers removes the target's temporary files of writers that are
    // gone.
    std::int32_t Flush();
    std::int32_t PutInPlace();
    void SweepLeftovers();
    const std::wstring& Target() const noexcept;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The identity of the file at path, links followed; nullopt when there is none to be told.
std::optional<FileIdentity> FileIdentityAt(const std::wstring& path);

// Hands a complete replacement to the commit group of this thread's scope (its state moves
// there). False, and nothing moved, when the thread has none.
bool HoldInCurrentGroup(Replacement& replacement);

} // namespace cryptbf::platform::windows
