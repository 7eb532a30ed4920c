// Several processes on one key store at once: no process fails on a busy store, every read is a
// value some process wrote, and the database is sound afterwards.
#include "Child.h"
#include "IsolatedStore.h"
#include "StoreCheck.h"
#include "TempDir.h"
#include "keys/uTermReg.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

TEST(SharedStore, ProcessesNeverFailOnABusyStoreAndReadOnlyWhatWasWritten) {
    constexpr int kWorkers = 4;
    constexpr int kRounds = 150;
    const test::TempDir dir;
    const test::IsolatedStore isolation(dir);
    std::vector<std::unique_ptr<test::Child>> workers;
    for (int id = 1; id <= kWorkers; ++id) {
        // The environment of this process (the isolated store) is inherited.
        workers.push_back(std::make_unique<test::Child>(
            STORE_WORKER, std::vector<std::string>{std::to_string(id), std::to_string(kRounds)},
            std::map<std::string, std::string>{}, dir.Path()));
    }
    for (auto& worker : workers) {
        EXPECT_EQ(worker->Wait(), 0) << "1: a wrong read, 2: the store raised an error";
    }
    std::cout << kWorkers << " processes x " << kRounds << " rounds on one store\n";

    EXPECT_EQ(test::StoreIntegrity(dir.Path() / "store.sqlite3"), "ok");
    // Whichever worker created it last, one terminal password is stored now and keeps opening.
    std::string first;
    std::string second;
    OpenTermReg()->GetTermPass(first);
    EXPECT_TRUE(OpenTermReg()->GetTermPass(second));
    EXPECT_EQ(first, second);
}

} // namespace
} // namespace cryptbf
