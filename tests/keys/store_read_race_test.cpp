// A read of the stored server password while another store object sets and deletes it: each
// read finds a password or none, never a store that "cannot be used".
#include "isolated_store.h"
#include "keys/key_store.h"
#include "temp_dir.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

TEST(StoreReadRace, AReadDuringADeleteFindsNoneNotAFailure) {
    const test::TempDir dir;
    const test::IsolatedStore isolation(dir);
    OpenTermReg()->SetServerPass("server-password");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        const auto store = OpenTermReg();
        // Paced as a person or a script would: a writer that never lets go starves readers of
        // any database, which is another matter.
        while (!done) {
            store->SetServerPass("server-password");
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            store->DelServerPass();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    int failed = 0;
    for (int read = 0; read < 3000; ++read) {
        const StoredPassword stored = OpenTermRegForReading()->ReadServerPass();
        if (stored.state == StoredState::StoreFailed) {
            ++failed;
            ADD_FAILURE() << StoreReasonInEnglish(stored.reason);
        }
        EXPECT_TRUE(stored.state != StoredState::Opened || stored.password == "server-password");
    }
    done = true;
    writer.join();
    EXPECT_EQ(failed, 0) << "reads that took the store for unusable";
}

} // namespace
} // namespace cryptbf
