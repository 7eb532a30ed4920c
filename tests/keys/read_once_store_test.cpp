// The key store of a run of many files: each stored password read once, writes passed on.
#include "keys/read_once_store.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

// Counts what it is asked; a terminal password is made on the first request, as the real store
// makes one when none opens.
class CountingStore final : public ITermReg {
public:
    bool GetTermPass(std::string& password) override {
        ++m_asked;
        const bool found = !m_terminal.empty();
        if (!found) {
            m_terminal = "{NEW-TERMINAL}";
        }
        password = m_terminal;
        return found;
    }
    bool GetServerPass(std::string& password) override {
        ++m_asked;
        password = m_server;
        return !m_server.empty();
    }
    void SetServerPass(std::string_view password) override { m_server = password; }
    bool DelServerPass() override {
        m_server.clear();
        return true;
    }
    std::optional<platform::UserStoreFailure> DeleteServerPass() override {
        m_server.clear();
        return std::nullopt;
    }
    StoredPassword ReadServerPass() override { return Read(m_server); }
    StoredPassword ReadTermPass() override { return Read(m_terminal); }

    std::string m_server = "server";
    std::string m_terminal;
    int m_asked = 0;

private:
    StoredPassword Read(const std::string& password) {
        ++m_asked;
        StoredPassword read;
        read.state = password.empty() ? StoredState::None : StoredState::Opened;
        read.password = password;
        return read;
    }
};

TEST(ReadOnceStore, AsksTheStoreOnceForEachPasswordUntilItIsWritten) {
    const auto counting = std::make_shared<CountingStore>();
    ReadOnceStore store(counting);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(store.ReadServerPass().password, "server");
        EXPECT_EQ(store.ReadTermPass().state, StoredState::None);
        std::string server;
        EXPECT_TRUE(store.GetServerPass(server));
        EXPECT_EQ(server, "server");
    }
    EXPECT_EQ(counting->m_asked, 3);

    // The first request makes a terminal password; later ones give it as found, and a read sees it.
    std::string terminal;
    EXPECT_FALSE(store.GetTermPass(terminal));
    EXPECT_EQ(terminal, "{NEW-TERMINAL}");
    EXPECT_TRUE(store.GetTermPass(terminal));
    EXPECT_EQ(terminal, "{NEW-TERMINAL}");
    EXPECT_EQ(store.ReadTermPass().password, "{NEW-TERMINAL}");
    EXPECT_EQ(counting->m_asked, 5);

    // A write goes to the store, and what was read is read again.
    store.SetServerPass("other");
    EXPECT_EQ(counting->m_server, "other");
    EXPECT_EQ(store.ReadServerPass().password, "other");
    EXPECT_TRUE(store.DelServerPass());
    EXPECT_EQ(store.ReadServerPass().state, StoredState::None);
    EXPECT_EQ(counting->m_asked, 7);
    store.SetServerPass("third");
    EXPECT_EQ(store.ReadServerPass().password, "third");
    EXPECT_EQ(store.DeleteServerPass(), std::nullopt);
    EXPECT_EQ(store.ReadServerPass().state, StoredState::None);
    EXPECT_EQ(counting->m_asked, 9);
}

TEST(ReadOnceStore, ThreadsShareOneRead) {
    const auto counting = std::make_shared<CountingStore>();
    ReadOnceStore store(counting);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 100; ++j) {
                EXPECT_EQ(store.ReadServerPass().password, "server");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counting->m_asked, 1);
}

} // namespace
} // namespace cryptbf
