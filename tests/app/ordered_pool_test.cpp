// The pool of a run of many files: results handed on in the items' order, at most a window of
// items held at once, held writes committed before their items are handed on, failures passed on.
#include "app/ordered_pool.h"
#include "file_test_support.h"
#include "platform/file_io.h"
#include "temp_dir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

using Pool = OrderedPool<std::size_t, std::size_t>;

// Items 0..count-1 from next(), one at a time.
Pool::Next Counting(std::size_t count, std::size_t& next) {
    // next is held by reference, so the caller's counter must outlive the run, while count is
    // copied. At the end the counter stays put, so a further call gives nullopt again.
    return [count, &next]() -> std::optional<std::size_t> {
        if (next == count) {
            return std::nullopt;
        }
        return next++;
    };
}

TEST(OrderedPool, HandsOnInOrderAndHoldsNoMoreThanTheWindow) {
    constexpr std::size_t Count = 5000;
    for (const unsigned jobs : {1U, 3U, 16U}) {
        SCOPED_TRACE(jobs);
        std::size_t next = 0;
        std::atomic<std::size_t> emitted = 0;
        std::atomic<std::size_t> mostAhead = 0;
        std::vector<std::size_t> order;
        Pool::Run(
            jobs, Counting(Count, next),
            [&](std::size_t& item) {
                // Uneven work, so that later items often finish first.
                if (item % 7 == 0) {
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
                // Items handed on so far are all earlier ones, since this item is still being
                // worked on, so the unsigned difference does not wrap: item 40 with 25 handed on
                // is 15 ahead.
                const std::size_t ahead = item - emitted;
                // Raises the shared maximum without a lock. A failed exchange reloads seen with
                // the current maximum; after a successful one seen is still the old value, so one
                // more pass fails, reloads it and ends the loop.
                for (std::size_t seen = mostAhead; ahead > seen;) {
                    mostAhead.compare_exchange_weak(seen, ahead);
                }
                return item * 2;
            },
            [&](std::size_t& item, std::size_t& done, std::int32_t code) {
                EXPECT_EQ(done, item * 2);
                EXPECT_EQ(code, 0);
                // A plain vector without a lock: this relies on the hand-on calls not overlapping.
                order.push_back(item);
                ++emitted;
            },
            nullptr);
        ASSERT_EQ(order.size(), Count);
        for (std::size_t i = 0; i < Count; ++i) {
            ASSERT_EQ(order[i], i);
        }
        // Strictly less: with n items handed on, a window of W items covers n to n + W - 1, so the
        // furthest is W - 1 ahead.
        EXPECT_LT(mostAhead, OrderedWindow);
    }
}

TEST(OrderedPool, AnItemIsHandedOnOnceItsWritesAreInPlace) {
    const test::TempDir dir;
    constexpr std::size_t Count = 600; // more than a group holds
    std::size_t next = 0;
    platform::CommitGroup group;
    std::size_t handedOn = 0;
    Pool::Run(
        4, Counting(Count, next),
        [&](std::size_t& item) {
            const std::string path = dir.File("f" + std::to_string(item));
            EXPECT_EQ(platform::ReplaceWholeFile(path, std::to_string(item)), 0);
            return item;
        },
        [&](std::size_t& item, std::size_t& /*done*/, std::int32_t code) {
            EXPECT_EQ(code, 0);
            // Read back during the hand-on, not after the run, so a write still held in the group
            // at this point would fail here.
            EXPECT_EQ(test::ReadBytes(dir.Path() / ("f" + std::to_string(item))),
                      std::to_string(item));
            ++handedOn;
        },
        &group);
    EXPECT_EQ(handedOn, Count);
    EXPECT_EQ(group.Held(), 0U);
    // Exactly one entry per item, so no temporary file is left beside the 600 results.
    EXPECT_EQ(test::FolderEntries(dir.Path()).size(), Count);
}

TEST(OrderedPool, WhatTheWorkThrowsEndsTheRunAndIsPassedOn) {
    std::size_t next = 0;
    std::size_t handedOn = 0;
    EXPECT_THROW(Pool::Run(
                     4, Counting(1000, next),
                     [](std::size_t& item) -> std::size_t {
                         if (item == 500) {
                             throw std::runtime_error("stopped");
                         }
                         return item;
                     },
                     [&](std::size_t&, std::size_t&, std::int32_t) { ++handedOn; }, nullptr),
                 std::runtime_error);
    // Items 0 to 499 come before the one that throws, so at most 500 are handed on; fewer is
    // allowed, as the run may end with finished items still waiting.
    EXPECT_LE(handedOn, 500U);
}

} // namespace
} // namespace cryptbf
