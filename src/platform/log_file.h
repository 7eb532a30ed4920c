// The file that log lines go to: opened for writing, shared with other writers and readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cryptbf::platform {

class LogFile final {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens path (UTF-8) for writing: a missing file is created, readable and writable by its
    // owner only (log lines may be sensitive); an existing one keeps its content. Others may
    // read, write and delete it meanwhile. Any file open before is closed first. Returns 0 or
    // the system error code of the failed open.
    std::int32_t Open(std::string_view path);
    bool IsOpen() const { return m_handle != NoHandle; }
    void Close();

    // Moves the position to the end of the file, wherever other writers have left it; returns
    // the new position, or nothing when the position cannot be moved.
    std::optional<std::uint64_t> SeekToEnd();

    // Writes all of bytes at the current position; whether every byte was written. Safe to call
    // from a signal handler.
    bool Write(std::string_view bytes);

private:
    static constexpr std::intptr_t NoHandle = -1;
    std::intptr_t m_handle = NoHandle;
};

// path made absolute against the current directory, as the system would resolve it.
std::string AbsolutePath(std::string_view path);

// Everything of path up to and including its last directory separator (and, on Windows, a drive
// colon); empty when it has none, which means the current directory.
std::string_view DirectoryPart(std::string_view path);

} // namespace cryptbf::platform
