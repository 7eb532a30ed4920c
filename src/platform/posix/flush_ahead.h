// Internal to the POSIX file services: flushes of a long replace started while it is written.
//
// The flush before the rename is what makes a replace durable, and on a large file it is the
// longest step: it waits until the disk (on a virtual machine, the host's disk as well) holds all
// that was written. Started on another thread every few megabytes, earlier flushes let the disk
// take the data while the rest is still being ciphered and written, and the final flush finds
// little left. They only move work earlier: the final flush stays, and so does its meaning.
#pragma once

#include <cstdint>
#include <future>

namespace cryptbf::platform::posix {

class FlushAhead final {
public:
    // Written bytes between the starts of two flushes; a smaller file never starts one.
    static constexpr std::uint64_t Stride = std::uint64_t{16} << 20;

    FlushAhead() = default;
    // Waits for a running flush, which uses the file's descriptor.
    ~FlushAhead();
    FlushAhead(const FlushAhead&) = delete;
    FlushAhead& operator=(const FlushAhead&) = delete;

    // Called after each write to fd with the bytes written so far. Starts a flush when a stride
    // has been written since the last one began and none is running; never waits for one.
    void Written(int fd, std::uint64_t total);
    // Waits for the running flush. 0, or the error code of a flush that failed: it must reach the
    // caller from here, because the system reports a failed write-back to only one flush of an
    // open file, and the final flush may not see it again.
    int Wait();

private:
    void Collect();

    std::future<int> m_running;
    std::uint64_t m_startedAt = 0;
    int m_error = 0;
};

} // namespace cryptbf::platform::posix
