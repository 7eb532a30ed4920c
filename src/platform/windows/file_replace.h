// Internal to the Windows file services: the steps of file access with their test seam, and the
// crash-safe replace of a file, shared by the whole-file calls (file_io.cpp) and the streaming
// ones (file_stream.cpp).
#pragma once

#include "platform/file_io_test_hooks.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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

// Opens path (UTF-8) for reading, leaving everyone else free to read, write, rename and delete
// it, and takes its size. A folder is refused. 0 or the system error code.
std::int32_t OpenForRead(std::string_view path, FileHandle& file, std::uint64_t& size);

// Fills text[0, size) from file until it is full or the file ends; done receives the bytes
// delivered.
std::int32_t ReadInto(HANDLE file, char* text, std::size_t size, std::size_t& done);

// A new file beside the target that takes the target's place in one step on Commit. Until then,
// and whenever a step fails, the target keeps its content; the destructor deletes whatever
// temporary file is left.
class Replacement final {
public:
    Replacement();
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Finds the target (through symbolic links), checks that it may be replaced and creates the
    // new file beside it.
    std::int32_t Open(std::string_view path);
    std::int32_t Write(std::string_view bytes);
    // Flush, then the new file in place of the target.
    std::int32_t Commit();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace cryptbf::platform::windows
