// Internal to the POSIX file services: the steps of whole-file access with their test seam, and
// the crash-safe replace of a file, shared by the whole-file calls (file_io.cpp) and the streaming
// ones (file_stream.cpp).
#pragma once

#include "platform/file_io_test_hooks.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>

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
    // 0, or the error of close (which can carry a late write error on some file systems).
    int Close() noexcept;

private:
    int m_fd;
};

// The OS takes zero-terminated paths: a path with a NUL byte inside would name another file.
bool ToSystemPath(std::string_view path, std::string& systemPath);

// Opens path for reading (sharing it with everyone, as every read here does) and checks that it
// is no folder. 0 or the system error code.
int OpenForRead(std::string_view path, FileDescriptor& file, struct stat& info);

// One read call's worth of the loop: fills text from fd until it is full or the file ends;
// done receives the bytes delivered. EINTR is retried.
int ReadInto(int fd, char* text, std::size_t size, std::size_t& done);

enum class TemporaryKind { Unnamed, Named };

// A new file beside the target that takes the target's place in one step on Commit. Until then,
// and whenever a step fails, the target keeps its content; the destructor removes whatever
// temporary file is left.
class Replacement final {
public:
    Replacement();
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Finds the target (through symbolic links) and creates the temporary file of that kind.
    // unsupported is set when this kind of temporary file cannot be had here at all.
    int Open(std::string_view path, TemporaryKind kind, bool& unsupported);
    int Write(std::string_view bytes);
    // Permissions, flush, name, rename over the target, flush of the folder. unsupported is set
    // when the unnamed file cannot be given a name here (no /proc).
    int Commit(bool& unsupported);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace cryptbf::platform::posix
