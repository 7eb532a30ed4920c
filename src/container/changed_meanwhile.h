// What a command that reads a file and writes it back does when another writer changed the file
// in between: it reads the file again and redoes its change, a while later, until it gets in.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>

namespace cryptbf {

// Whether a failure with code means only that another writer changed the file while it was read
// or since, or held it: reading the file again and redoing the change settles it.
bool ChangedMeanwhile(std::int32_t code);

// The pace of those attempts: each waits a short random while (so that writers that met once do
// not meet again), longer after each meeting, and after two minutes of meetings they end.
class ChangeRetry final {
public:
    ChangeRetry();
    // Waits before the next attempt; false when the attempts are over.
    bool Again();

private:
    std::chrono::steady_clock::time_point m_deadline;
    std::chrono::milliseconds m_longest{2};
    std::minstd_rand m_random;
};

} // namespace cryptbf
