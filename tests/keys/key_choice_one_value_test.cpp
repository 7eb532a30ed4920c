// The key-choice rule over a store where one value reads and the other is listed but cannot be
// read. A file opens by the value that reads when that comes first in the rule's order; once the
// unreadable value's turn comes, it is the cause, never "no key opens the file" (and never a
// reason to go on to the fallback password).
#include "keys/key_choice.h"
#include "keys/settings.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

// Each value in the state a row gives; writes are no part of the rule's reading.
class OneValueUnreadable final : public ITermReg {
public:
    OneValueUnreadable(StoredState server, StoredState terminal)
        : m_server(server), m_terminal(terminal) {}

    bool GetTermPass(std::string&) override { throw std::logic_error("reads only"); }
    bool GetServerPass(std::string&) override { throw std::logic_error("reads only"); }
    void SetServerPass(std::string_view) override { throw std::logic_error("reads only"); }
    bool DelServerPass() override { throw std::logic_error("reads only"); }
    std::optional<platform::UserStoreFailure> DeleteServerPass() override {
        throw std::logic_error("reads only");
    }
    StoredPassword ReadServerPass() override {
        return Read(m_server, "server", StoredRole::ServerPassword);
    }
    StoredPassword ReadTermPass() override {
        return Read(m_terminal, "terminal", StoredRole::TerminalPassword);
    }

private:
    static StoredPassword Read(StoredState state, std::string_view password, StoredRole role) {
        switch (state) {
        case StoredState::Opened: {
            StoredPassword read;
            read.state = state;
            read.password = password;
            return read;
        }
        case StoredState::StoreFailed:
            return {state, {StoreProblem::ValueUnreadable, role, {}}};
        case StoredState::NotOpenable:
            return {state, {StoreProblem::OtherMachine, role, {}}};
        case StoredState::None:
            break;
        }
        return {};
    }

    StoredState m_server;
    StoredState m_terminal;
};

// What opening a file that only sealedUnder opens comes to, without a given password and reading
// only: the key's name, "not opened" or "unreadable".
std::string Opening(ITermReg& store, const std::string& sealedUnder) {
    try {
        const auto opened = FindOpeningKey(
            store, FirstAttempt::GivenOrEmptyBox, std::nullopt, TerminalAttempt::ReadOnly,
            [&](std::string_view key) { return key == sealedUnder; });
        return opened ? std::string(KeySourceName(opened->source)) : "not opened";
    } catch (const StoreUnusable&) {
        return "unreadable";
    }
}

std::string Sealing(ITermReg& store) {
    try {
        return EmptyBoxSealingKey(store);
    } catch (const StoreUnusable&) {
        return "unreadable";
    }
}

TEST(KeyChoiceOneValueUnreadable, TheValueThatReadsOpensWhatComesFirstTheOtherIsTheCause) {
    using S = StoredState;
    const std::string fb(FallbackPassword());
    const std::string server(KeySourceName(KeySource::ServerPassword));
    const std::string fallback(KeySourceName(KeySource::FallbackPassword));
    const struct {
        const char* name;
        StoredState server, terminal;
        std::string sealsUnder;
        // Files sealed under the server password, the terminal password, the fallback password
        // and a key nobody holds.
        std::string serverFile, terminalFile, fallbackFile, unknownFile;
    } rows[] = {
        {"the server password reads, the terminal password does not", S::Opened, S::StoreFailed,
         "server", server, "unreadable", "unreadable", "unreadable"},
        {"the terminal password reads, the server password does not", S::StoreFailed, S::Opened,
         "unreadable", "unreadable", "unreadable", "unreadable", "unreadable"},
        {"no server password, the terminal password does not read", S::None, S::StoreFailed, fb,
         "unreadable", "unreadable", fallback, "unreadable"},
        {"a server password of another machine, the terminal password does not read",
         S::NotOpenable, S::StoreFailed, "unreadable", "unreadable", "unreadable", fallback,
         "unreadable"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OneValueUnreadable store(row.server, row.terminal);
        EXPECT_EQ(Sealing(store), row.sealsUnder);
        EXPECT_EQ(Opening(store, "server"), row.serverFile);
        EXPECT_EQ(Opening(store, "terminal"), row.terminalFile);
        EXPECT_EQ(Opening(store, fb), row.fallbackFile);
        EXPECT_EQ(Opening(store, "nobody's"), row.unknownFile);
    }
}

} // namespace
} // namespace cryptbf
