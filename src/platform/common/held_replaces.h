// What a commit group (platform/commit_group.h) keeps, the same on both systems: the replaces
// handed to it, in the order of their tickets when taken, the files it has put in place, and the
// flushes of those taken, several at once.
#pragma once

#include "platform/commit_group.h"
#include "platform/file_identity.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace cryptbf::platform {

// Flushes (and renames) running at once: the file system then takes the flushes into one commit
// of its journal, where one after the other each would wait for its own, and the renames wait
// less for each other.
inline constexpr std::size_t AtOnce = 16;

// Calls step(i) for every i below count, on up to AtOnce threads (this one among them).
template <class Step>
void ForEachAtOnce(std::size_t count, const Step& step) {
    std::atomic<std::size_t> next = 0;
    const auto some = [&] {
        for (std::size_t i; (i = next++) < count;) {
            step(i);
        }
    };
    std::vector<std::thread> threads;
    try {
        for (std::size_t i = 1; i < std::min(AtOnce, count); ++i) {
            threads.emplace_back(some);
        }
    } catch (const std::system_error&) {
        // fewer threads: it takes longer
    }
    some();
    for (auto& thread : threads) {
        thread.join();
    }
}

template <class Replacement>
class HeldReplaces final {
public:
    struct Held {
        std::size_t ticket;
        Replacement replacement;
    };

    void Hold(std::size_t ticket, Replacement& replacement) {
        const std::lock_guard guard(m_lock);
        m_held.push_back({ticket, std::move(replacement)});
    }
    std::size_t Size() const {
        const std::lock_guard guard(m_lock);
        return m_held.size();
    }
    // Everything held now, in ticket order: of two names of one file, the first named is put in
    // place, whichever worker was done first.
    std::vector<Held> Take() {
        std::vector<Held> taken;
        {
            const std::lock_guard guard(m_lock);
            taken.swap(m_held);
        }
        std::stable_sort(taken.begin(), taken.end(),
                         [](const Held& a, const Held& b) { return a.ticket < b.ticket; });
        return taken;
    }

    // One commit at a time: each checks its targets against all put in place before.
    std::mutex& Committing() { return m_committing; }
    FileIdentitySet& Placed() { return m_placed; }

private:
    mutable std::mutex m_lock;
    std::vector<Held> m_held;
    std::mutex m_committing;
    FileIdentitySet m_placed;
};

// outcomes[i].code = flush(taken[i].replacement), several at once.
template <class Held, class Flush>
void FlushAll(std::vector<Held>& taken, std::vector<CommitGroup::Outcome>& outcomes,
              const Flush& flush) {
    outcomes.clear();
    for (const Held& held : taken) {
        outcomes.push_back({held.ticket, 0});
    }
    ForEachAtOnce(taken.size(),
                  [&](std::size_t i) { outcomes[i].code = flush(taken[i].replacement); });
}

} // namespace cryptbf::platform
