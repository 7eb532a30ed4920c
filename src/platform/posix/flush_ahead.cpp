/*
 * Runs fdatasync on a second thread while a file is being written, one flush at a time. Written
 * starts a flush and first takes a finished one's result through Collect; Wait blocks for the last
 * and returns the first error.
 */
#include "flush_ahead.h"

#include "file_replace.h"

#include <chrono>
#include <system_error>
#include <unistd.h>

namespace cryptbf::platform::posix {

FlushAhead::~FlushAhead() {
    if (m_running.valid()) {
        m_running.wait();
    }
}

void FlushAhead::Written(int fd, std::uint64_t total) {
    if (total - m_startedAt < Stride) {
        return;
    }
    if (m_running.valid()) {
        if (m_running.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return;
        }
        Collect();
    }
    try {
        m_running = std::async(std::launch::async, [fd] {
            return Step(FileStep::SyncAhead, [fd] { return ::fdatasync(fd); }) == 0 ? 0 : errno;
        });
        // Moved only once the thread has started, so after a failed start the next write tries
        // again.
        m_startedAt = total;
    } catch (const std::system_error&) {
        // no thread to be had: the final flush does it all
    }
}

int FlushAhead::Wait() {
    if (m_running.valid()) {
        Collect();
    }
    return m_error;
}

void FlushAhead::Collect() {
    if (const int code = m_running.get(); code != 0 && m_error == 0) {
        m_error = code;
    }
}

} // namespace cryptbf::platform::posix
