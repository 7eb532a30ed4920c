// Several processes on one key store at once: no process fails on a busy store, every read is a
// value some process wrote, and the database is sound afterwards; a store held past the busy
// timeout is an error that says so.
#include "child.h"
#include "isolated_store.h"
#include "keys/key_store.h"
#include "run_program.h"
#include "store_check.h"
#include "temp_dir.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

TEST(SharedStore, ProcessesNeverFailOnABusyStoreAndReadOnlyWhatWasWritten) {
    constexpr int Workers = 4;
    constexpr int Rounds = 150;
    const test::TempDir dir;
    const test::IsolatedStore isolation(dir);
    std::vector<std::unique_ptr<test::Child>> workers;
    for (int id = 1; id <= Workers; ++id) {
        // The environment of this process (the isolated store) is inherited.
        workers.push_back(std::make_unique<test::Child>(
            STORE_WORKER, std::vector<std::string>{std::to_string(id), std::to_string(Rounds)},
            std::map<std::string, std::string>{}, dir.Path()));
    }
    for (auto& worker : workers) {
        EXPECT_EQ(worker->Wait(), 0) << "1: a wrong read, 2: the store raised an error";
    }
    std::cout << Workers << " processes x " << Rounds << " rounds on one store\n";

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

namespace cryptbf {
namespace {

// Another process holds the store's write lock past the busy timeout (shortened here): each
// command that needs a key from the store says the store is the cause and writes nothing; a
// given password that opens the file needs no store. Once the lock is let go all is as before.
TEST(SharedStore, AStoreHeldPastTheBusyTimeoutIsTheErrorNotNoPassword) {
    const test::TempDir dir;
    const std::string store = (dir.Path() / "store.sqlite3").string();
    const std::map<std::string, std::string> env{
        {"CRYPTBF_STORE", store},
        {"CRYPTBF_MACHINE_ID_FILE", (dir.Path() / "machine-id").string()},
        {"CRYPTBF_STORE_BUSY_TIMEOUT", "200"},
        {"HOME", dir.Path().string()},
        {"LC_ALL", "C"},
        {"PW", "server"},
        {"WRONG", "wrong"},
    };
    test::WriteBytes(dir.Path() / "machine-id", "0123456789abcdef0123456789abcdef\n");
    test::WriteBytes(dir.Path() / "a.ini", "[main]\r\nx=1\r\n");
    const auto run = [&](std::vector<std::string> args) {
        return test::RunProgram(CRYPTBF_PROGRAM, args, "", env, dir.Path());
    };
    ASSERT_EQ(run({"password", "set", "--password-env", "PW"}).status, 0);
    ASSERT_EQ(run({"encrypt", "--password-env", "PW", "a.ini", "a.key"}).status, 0);

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string held =
        "cryptbf: error: the key store " + store + " cannot be used: database is locked\n";
    struct Expected {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const Expected steps[] = {
        {{"encrypt", "a.ini", "b.key"}, 1, "", held},
        {{"decrypt", "a.key", "b.ini"}, 1, "", held},
        {{"decrypt", "--password-env", "WRONG", "a.key", "b.ini"},
         1,
         "a.key. не удалось расшифровать указанным паролем\n",
         held},
        {{"password", "status"}, 1, "", held},
        {{"view", "a.key"}, 1, "", held},
        {{"view", "--password-env", "PW", "a.key"}, 0, "[main]\r\nx=1\r\n", ""},
        {{"check", "a.key"},
         1,
         "a.key: cannot be checked: the key store " + store +
             " cannot be used: database is locked\n",
         ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.args[0] + (step.args.size() > 2 ? " " + step.args[1] : ""));
        const auto result = run(step.args);
        EXPECT_EQ(result.status, step.status);
        EXPECT_EQ(result.out, step.out);
        EXPECT_EQ(result.err, step.err);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "b.key"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "b.ini"));

    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    const auto sealed = run({"encrypt", "a.ini", "b.key"});
    EXPECT_EQ(sealed.status, 0) << sealed.err;
    const auto shown = run({"view", "b.key"});
    EXPECT_EQ(shown.out, "[main]\r\nx=1\r\n");
}

} // namespace
} // namespace cryptbf
