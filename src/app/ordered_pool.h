// Work on many items by a pool of threads, handed on in the items' order: what a run of many files
// does with its files.
//
// The items come one at a time from next() (called on the workers, one call at a time), at most
// OrderedWindow of them between the next one to hand on and the last one taken: that is what the
// run holds in memory, whatever the number of items. work() runs on the workers, for different
// items at once; emit() runs on the calling thread, for each item in turn, in the order next()
// gave them.
//
// With a commit group, each work() runs under its scope (platform/commit_group.h), so the files
// it writes are held and put in place together with others. An item is handed on only once its
// files are in place (or have failed): emit() gets the first failure's code, 0 when they all
// landed. The calling thread commits the group when the next item to hand on waits for its files
// and the group is full or no worker can add to it (workers wait while it is full).
#pragma once

#include "platform/commit_group.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace cryptbf {

inline constexpr std::size_t OrderedWindow = 1024;

template <class Item, class Done>
class OrderedPool final {
public:
    using Next = std::function<std::optional<Item>()>;
    using Work = std::function<Done(Item&)>;
    using Emit = std::function<void(Item&, Done&, std::int32_t commitCode)>;

    // jobs: the workers wanted (at least one is started; fewer than wanted when the system gives
    // no more threads). Rethrows what next(), work() or emit() threw, once every worker has
    // stopped.
    static void Run(unsigned jobs, const Next& next, const Work& work, const Emit& emit,
                    platform::CommitGroup* group) {
        OrderedPool pool(next, work, group);
        pool.RunAll(jobs == 0 ? 1 : jobs, emit);
    }

private:
    struct Slot {
        std::optional<Item> item;
        std::optional<Done> done;
        std::size_t held = 0;      // files the work handed to the group
        std::size_t committed = 0; // of those, put in place or failed
        std::int32_t code = 0;     // the first failure
    };

    OrderedPool(const Next& next, const Work& work, platform::CommitGroup* group)
        : m_next(next), m_work(work), m_group(group),
          m_capacity(group != nullptr ? group->Capacity() : 0), m_slots(OrderedWindow) {}

    void RunAll(unsigned jobs, const Emit& emit) {
        std::vector<std::thread> workers;
        try {
            for (unsigned i = 0; i < jobs; ++i) {
                try {
                    workers.emplace_back([this] { Worker(); });
                } catch (const std::system_error&) {
                    if (workers.empty()) {
                        throw;
                    }
                    break; // the work goes on with the workers there are
                }
            }
            Emitter(emit);
        } catch (...) {
            Fail(std::current_exception());
        }
        {
            const std::lock_guard guard(m_lock);
            m_stop = true;
        }
        m_workers.notify_all();
        for (auto& worker : workers) {
            worker.join();
        }
        if (m_failure) {
            std::rethrow_exception(m_failure);
        }
    }

    void Fail(std::exception_ptr failure) {
        {
            const std::lock_guard guard(m_lock);
            if (!m_failure) {
                m_failure = std::move(failure);
            }
            m_stop = true;
        }
        m_workers.notify_all();
        m_emitter.notify_all();
    }

    void Worker() {
        try {
            while (TakeAndWork()) {
            }
        } catch (...) {
            Fail(std::current_exception());
        }
    }

    // False when there is nothing more to take.
    bool TakeAndWork() {
        std::unique_lock lock(m_lock);
        // A full group waits for the calling thread to commit it.
        m_workers.wait(lock, [this] { return m_stop || m_ended || CanTake(); });
        if (m_stop || m_ended) {
            return false;
        }
        std::optional<Item> item = m_next();
        if (!item) {
            m_ended = true;
            lock.unlock();
            m_workers.notify_all();
            m_emitter.notify_all();
            return false;
        }
        // The item's number is its ticket in the group: of two names of one file, the group puts
        // the first named in place.
        const std::size_t ticket = m_taken++;
        Slot& slot = m_slots[ticket % m_slots.size()];
        slot = Slot{};
        slot.item = std::move(item);
        lock.unlock();

        // The slot is this worker's until its result is in.
        std::optional<Done> done;
        std::size_t held = 0;
        if (m_group != nullptr) {
            const platform::CommitGroup::Scope scope(*m_group, ticket);
            done.emplace(m_work(*slot.item));
            held = scope.Held();
        } else {
            done.emplace(m_work(*slot.item));
        }

        lock.lock();
        slot.done = std::move(done);
        slot.held = held;
        ++m_finished;
        // Woken only for what it waits for: the next item to hand on, or a group to commit.
        const bool wanted = ticket == m_emitted || (m_group != nullptr && Stalled());
        lock.unlock();
        if (wanted) {
            m_emitter.notify_one();
        }
        return true;
    }

    bool CanTake() const {
        return m_taken < m_emitted + m_slots.size() &&
               (m_group == nullptr || m_group->Held() < m_capacity);
    }

    // Nothing more will be held before a commit: the group is full, or every item taken is done
    // and no more can be taken (the window is full, or next() has come to the end).
    bool Stalled() const {
        return m_group->Held() >= m_capacity ||
               (m_finished == m_taken && (m_ended || m_taken == m_emitted + m_slots.size()));
    }

    // On the calling thread, without the lock.
    void CommitHeld() {
        const std::vector<platform::CommitGroup::Outcome> outcomes = m_group->Commit();
        {
            const std::lock_guard guard(m_lock);
            for (const auto& outcome : outcomes) {
                Slot& slot = m_slots[outcome.ticket % m_slots.size()];
                ++slot.committed;
                if (slot.code == 0) {
                    slot.code = outcome.code;
                }
            }
        }
        m_workers.notify_all(); // the group has room again
    }

    void Emitter(const Emit& emit) {
        for (;;) {
            std::unique_lock lock(m_lock);
            m_emitter.wait(lock, [this] {
                return m_stop || (m_emitted < m_taken && Current().done) ||
                       (m_ended && m_emitted == m_taken);
            });
            if (m_stop || m_emitted == m_taken) {
                return;
            }
            Slot& slot = Current();
            if (slot.committed < slot.held) {
                // Its files wait in the group: the larger the group, the fewer waits for the
                // disk. It is committed once it is full or no worker can add to it any more.
                m_emitter.wait(lock, [this] { return m_stop || Stalled(); });
                if (m_stop) {
                    return;
                }
                lock.unlock();
                CommitHeld();
                continue;
            }
            lock.unlock();
            emit(*slot.item, *slot.done, slot.code);
            lock.lock();
            slot = Slot{};
            ++m_emitted;
            lock.unlock();
            m_workers.notify_one(); // a place in the window
        }
    }

    Slot& Current() { return m_slots[m_emitted % m_slots.size()]; }

    const Next& m_next;
    const Work& m_work;
    platform::CommitGroup* const m_group;
    const std::size_t m_capacity;
    std::mutex m_lock;
    std::condition_variable m_workers; // waiting for an item to take
    std::condition_variable m_emitter; // waiting for the next item, or for a group to commit
    std::vector<Slot> m_slots;
    std::size_t m_taken = 0;
    std::size_t m_finished = 0; // taken and done
    std::size_t m_emitted = 0;
    bool m_ended = false;
    bool m_stop = false;
    std::exception_ptr m_failure;
};

} // namespace cryptbf
