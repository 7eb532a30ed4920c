// How a writer waits for another writer of the same file, alike on both systems: short pauses,
// growing to a few milliseconds (a writer holds the lock for less, mostly), for half a minute at
// the most.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace cryptbf::platform {

// A writer holds the lock for a check and a replace, or while it rewrites a file in place; one
// that holds it longer than this has stopped (or hangs), and the waiter gives up rather than hang
// too.
inline constexpr auto WriterLockWait = std::chrono::seconds(30);

class WriterPause final {
public:
    void Take() {
        std::this_thread::sleep_for(m_pause);
        m_pause = std::min(m_pause * 2, Longest);
    }

private:
    static constexpr std::chrono::milliseconds Longest{16};
    std::chrono::milliseconds m_pause{1};
};

} // namespace cryptbf::platform
