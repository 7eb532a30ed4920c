// The per-user store under the key store: values, key paths, file permissions and several
// processes at once.
#include "keys/key_store.h"
#include "platform/registry.h"
#include "store_environment.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace cryptbf {
namespace {

using namespace std::string_literals;
using platform::DeletionResult;
using platform::RegistryKey;
using platform::RegistryType;
using platform::UserStoreFailure;
namespace fs = std::filesystem;

class UserStoreTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so this environment is set up before
    // the test body and torn down after it. A ScopedEnv declared inside a test ends before this
    // member does.
    test::StoreEnvironment m_env;
};

TEST_F(UserStoreTest, ValuesKeepTheirBytesAndTypes) {
    auto key = RegistryKey::OpenCurrentUser("\\Software\\Test");
    ASSERT_TRUE(key.IsOpen());
    // The s suffix keeps the leading zero byte, at which a plain literal would end: 3 + 70000 =
    // 70003 bytes, the size expected below.
    const auto bytes = "\0\x01\xFF"s + std::string(70000, 'x');
    ASSERT_TRUE(key.WriteBinary("blob", bytes));
    // The terminator is part of the data passed in, so the stored size is 4 and not 3.
    ASSERT_TRUE(key.WriteValue("text", RegistryType::String, "abc\0"s));
    ASSERT_TRUE(key.WriteBinary("empty", ""));

    std::string data;
    EXPECT_TRUE(key.ReadValue("blob", data));
    EXPECT_EQ(data, bytes);
    const auto blob = key.QueryValue("blob");
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->type, RegistryType::Binary);
    EXPECT_EQ(blob->size, bytes.size());
    const auto text = key.QueryValue("text");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->type, RegistryType::String);
    EXPECT_EQ(text->size, 4U);
    const auto empty = key.QueryValue("empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size, 0U);
    // The variable still holds the 70003 bytes of the blob, so this also shows that reading an
    // empty value replaces the old content.
    EXPECT_TRUE(key.ReadValue("empty", data));
    EXPECT_EQ(data, "");

    EXPECT_FALSE(key.QueryValue("missing"));
    // A failed read must clear the output too, or a caller could take an earlier value for this
    // one.
    data = "left over";
    EXPECT_FALSE(key.ReadValue("missing", data));
    EXPECT_EQ(data, "");
}

TEST_F(UserStoreTest, KeyPathsAndNamesIgnoreLetterCaseAndStraySeparators) {
    ASSERT_TRUE(RegistryKey::OpenCurrentUser("\\Software\\Tavrix\\Terminal")
                    .WriteBinary("ServerBFPass", "sealed"));
    std::string data;
    // This spelling has no leading separator, a doubled one, a trailing one and other letter case,
    // yet must reach the value written through the first key.
    EXPECT_TRUE(RegistryKey::OpenCurrentUser("software\\\\TAVRIX\\terminal\\")
                    .ReadValue("serverbfpass", data));
    EXPECT_EQ(data, "sealed");
    // Another key holds other values.
    EXPECT_FALSE(RegistryKey::OpenCurrentUser("\\Software\\Tavrix").QueryValue("ServerBFPass"));
}

TEST_F(UserStoreTest, DeleteAndReplace) {
    auto key = RegistryKey::OpenCurrentUser("\\Software\\Test");
    UserStoreFailure refusal;
    EXPECT_EQ(key.DeleteValue("v", refusal), DeletionResult::Absent);
    ASSERT_TRUE(key.WriteValue("v", RegistryType::String, "text\0"s));
    // The second write changes the type as well as the bytes. One deletion must then leave nothing
    // behind, which the Absent after Deleted shows.
    ASSERT_TRUE(key.WriteBinary("v", "bytes"));
    EXPECT_EQ(key.QueryValue("v")->type, RegistryType::Binary);
    EXPECT_EQ(key.DeleteValue("v", refusal), DeletionResult::Deleted);
    EXPECT_EQ(key.DeleteValue("v", refusal), DeletionResult::Absent);
    key.Close();
    EXPECT_FALSE(key.IsOpen());
    EXPECT_FALSE(key.WriteBinary("v", "bytes"));
}

TEST_F(UserStoreTest, StoreBelowAFileCannotBeOpened) {
    // A regular file stands where the store would need a folder, so the open must fail, and it
    // reports that through IsOpen.
    test::WriteBytes(m_env.Dir().Path() / "blocked", "");
    test::ScopedEnv store("CRYPTBF_STORE", m_env.Dir().File("blocked/store.sqlite3"));
    EXPECT_FALSE(RegistryKey::OpenCurrentUser("\\Software\\Test").IsOpen());
}

TEST_F(UserStoreTest, StorePathOutsideAsciiWorks) {
    // Operators' profile folders often have Cyrillic names.
    const std::string folder = m_env.Dir().File("\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd"); // "Иван"
    test::ScopedEnv store("CRYPTBF_STORE", folder + "/store.sqlite3");
    ASSERT_TRUE(RegistryKey::OpenCurrentUser("\\Software\\Test").WriteBinary("v", "bytes"));
    std::string data;
    EXPECT_TRUE(RegistryKey::OpenCurrentUser("\\Software\\Test").ReadValue("v", data));
    EXPECT_EQ(data, "bytes");
    EXPECT_TRUE(fs::is_directory(fs::u8path(folder)));
}

TEST_F(UserStoreTest, DefaultPlaceIsUnderTheConfigurationFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "Linux only: on Windows the store is the registry, not a file under "
                    "XDG_CONFIG_HOME";
#endif
    test::ScopedEnv noStore("CRYPTBF_STORE", "");
    test::ScopedEnv config("XDG_CONFIG_HOME", m_env.Dir().File("xdg"));
    EXPECT_TRUE(RegistryKey::OpenCurrentUser("\\Software\\Test").IsOpen());
    // Opening the key is enough to create the file: no value is written here, and the test makes
    // neither folder itself.
    EXPECT_TRUE(fs::is_regular_file(m_env.Dir().Path() / "xdg" / "cryptbf" / "store.sqlite3"));
}

#ifndef _WIN32
// Restores the process's file-creation mask.
class ScopedUmask final {
public:
    // umask sets the new mask and returns the previous one, so one call does both. The mask
    // belongs to the whole process, not to a thread.
    explicit ScopedUmask(mode_t mask) : m_old(umask(mask)) {}
    ~ScopedUmask() { umask(m_old); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_old;
};

TEST_F(UserStoreTest, OnlyItsOwnerCanReachTheStoreEvenUnderAPermissiveUmask) {
    {
        // A mask of 0 takes no bits away from a requested mode, so the exact modes checked below,
        // 0700 and 0600, must come from the store itself.
        const ScopedUmask permissive(0);
        OpenTermReg()->SetServerPass("p");
    }
    EXPECT_EQ(fs::status(m_env.StoreFolder()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(m_env.StorePath()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(UserStoreTest, StoreFileOpenToOthersIsTightened) {
    OpenTermReg()->SetServerPass("p");
    // This replaces the mode with 0644. The open and read that follow, without any write, must
    // bring it back to 0600.
    fs::permissions(m_env.StorePath(), fs::perms::owner_read | fs::perms::owner_write |
                                           fs::perms::group_read | fs::perms::others_read);
    std::string password;
    EXPECT_TRUE(OpenTermReg()->GetServerPass(password));
    EXPECT_EQ(fs::status(m_env.StorePath()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(UserStoreTest, ProcessesSharingTheStoreNeverSeeItLockedOrTorn) {
    // Two processes write different passwords and read back, round after round.
    const std::string helper = STORE_STRESS_HELPER;
    // Both helpers run in the background, and $! keeps each process number for wait. If the first
    // exits with 1, wait $a returns 1, && stops there and the whole command is nonzero; 0 needs
    // both to succeed. Each helper is given the other's password, since either one may be the
    // latest written.
    const std::string command = "'" + helper + "' alpha-password beta 100 & a=$!; '" + helper +
                                "' beta alpha-password 100 & b=$!; wait $a && wait $b";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // Which process wrote last is not fixed, so both passwords are valid here.
    std::string password;
    EXPECT_TRUE(OpenTermReg()->GetServerPass(password));
    EXPECT_TRUE(password == "alpha-password" || password == "beta") << password;
}
#endif

} // namespace
} // namespace cryptbf
