/*
 * Tells a meeting with another writer from other failures, and spaces the new attempts by random
 * pauses under a growing cap until a deadline.
 */
#include "container/changed_meanwhile.h"

#include "platform/file_io.h"

#include <algorithm>
#include <thread>

namespace cryptbf {
namespace {

constexpr auto AttemptsEnd = std::chrono::minutes(2);
constexpr auto LongestPause = std::chrono::milliseconds(100);

} // namespace

bool ChangedMeanwhile(std::int32_t code) {
    return code == platform::FileChangedSinceRead || code == platform::FileChangedWhileRead ||
           code == platform::FileHeldByAnotherWriter;
}

ChangeRetry::ChangeRetry()
    : m_deadline(std::chrono::steady_clock::now() + AttemptsEnd),
      m_random(static_cast<std::minstd_rand::result_type>(
          std::random_device{}() ^
          static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()))) {}

bool ChangeRetry::Again() {
    // Checked before the pause, so the last attempt may start up to one pause after the deadline.
    if (std::chrono::steady_clock::now() >= m_deadline) {
        return false;
    }
    std::uniform_int_distribution<long long> pause(0, m_longest.count());
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(m_random)));
    // The cap doubles from 2 ms: 4, 8, 16, 32, 64, then 128 is held to 100.
    m_longest = std::min(m_longest * 2, LongestPause);
    return true;
}

} // namespace cryptbf
