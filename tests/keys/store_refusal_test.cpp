// A store that refuses to delete the stored server password says so, where and why: silence
// would let the user believe it gone. The refusal here is another process's write that holds the
// database past the wait (on Windows a key the user may read but not write plays it: see
// tests/cli/stored_password_windows_test.cpp).
#include "keys/registry_key_store.h"
#include "store_environment.h"

#include <sqlite3.h>
#include <string>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

// Holds the store's database in a write of its own until it goes, as another process would.
class HeldDatabase final {
public:
    explicit HeldDatabase(const std::string& file) {
        if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot hold the store");
        }
    }
    ~HeldDatabase() {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(m_db);
    }
    HeldDatabase(const HeldDatabase&) = delete;
    HeldDatabase& operator=(const HeldDatabase&) = delete;

private:
    sqlite3* m_db = nullptr;
};

TEST(StoreRefusal, ADeletionTheStoreRefusesIsToldFromOneThatFoundNothing) {
    const test::StoreEnvironment env;
    const test::ScopedEnv wait("CRYPTBF_STORE_BUSY_TIMEOUT", "50");
    TTermReg store;
    EXPECT_EQ(store.DeleteServerPass(), std::nullopt); // nothing stored: nothing to refuse
    store.SetServerPass("server-pass");

    std::optional<platform::UserStoreFailure> refusal;
    {
        const HeldDatabase held(env.StorePath());
        refusal = store.DeleteServerPass();
        EXPECT_FALSE(store.DelServerPass());
    }
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->problem, platform::UserStoreProblem::DatabaseBusy);
    EXPECT_EQ(refusal->store, env.StorePath());
    EXPECT_EQ(std::string(ServerPassNotDeleted(*refusal).what()),
              "the key store " + env.StorePath() +
                  " refused to delete the stored server password: database is locked");
    std::string kept;
    EXPECT_TRUE(store.GetServerPass(kept));
    EXPECT_EQ(kept, "server-pass");

    EXPECT_EQ(store.DeleteServerPass(), std::nullopt);
    EXPECT_FALSE(store.GetServerPass(kept));
}

} // namespace
} // namespace cryptbf
