// The key-choice rule over a fake store: which key the empty box seals under, and which key opens
// a file sealed under each key the user may hold, for every state the store can be in.
#include "keys/key_choice.h"
#include "keys/settings.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

// A store whose two values are in the states a test gives; it counts what it is asked.
class FakeStore final : public ITermReg {
public:
    FakeStore(StoredState server, StoredState terminal) : m_server(server), m_terminal(terminal) {}

    bool GetTermPass(std::string& password) override {
        if (m_terminal == StoredState::StoreFailed) {
            throw std::runtime_error("Failed to set data for 'TermBFPass'");
        }
        if (m_terminal == StoredState::Opened && !m_terminalPassword.empty()) {
            password = m_terminalPassword;
            return true;
        }
        // As the real store: a new terminal password, stored, with false.
        ++m_madeTerminal;
        m_terminal = StoredState::Opened;
        m_terminalPassword = "{NEW-TERMINAL-" + std::to_string(m_madeTerminal) + "}";
        password = m_terminalPassword;
        return false;
    }
    bool GetServerPass(std::string& password) override {
        password = m_server == StoredState::Opened ? m_serverPassword : std::string{};
        return m_server == StoredState::Opened;
    }
    void SetServerPass(std::string_view) override { throw std::logic_error("not for the rule"); }
    bool DelServerPass() override { throw std::logic_error("not for the rule"); }
    std::optional<platform::UserStoreFailure> DeleteServerPass() override {
        throw std::logic_error("not for the rule");
    }

    StoredPassword ReadServerPass() override {
        ++m_reads;
        return Read(m_server, m_serverPassword, StoredRole::ServerPassword);
    }
    StoredPassword ReadTermPass() override {
        ++m_reads;
        return Read(m_terminal, m_terminalPassword, StoredRole::TerminalPassword);
    }

    std::string m_serverPassword = "server";
    std::string m_terminalPassword = "terminal";
    int m_madeTerminal = 0;
    int m_reads = 0;

private:
    static StoredPassword Read(StoredState state, const std::string& password, StoredRole role) {
        StoredPassword read;
        read.state = state;
        if (state == StoredState::Opened) {
            read.password = password;
        } else if (state != StoredState::None) {
            read.reason = {state == StoredState::StoreFailed ? StoreProblem::StoreNotOpened
                                                             : StoreProblem::OtherMachine,
                           role,
                           {}};
        }
        return read;
    }

    StoredState m_server;
    StoredState m_terminal;
};

struct Throws {};
using Outcome = std::variant<KeySource, std::nullopt_t, Throws>;

// The outcome of opening a file that only sealedUnder opens.
Outcome Open(FakeStore& store, FirstAttempt first, std::optional<std::string_view> given,
             TerminalAttempt terminal, const std::string& sealedUnder) {
    try {
        const auto opened =
            FindOpeningKey(store, first, given, terminal,
                           [&](std::string_view key) { return key == sealedUnder; });
        if (!opened) {
            return std::nullopt;
        }
        EXPECT_EQ(opened->key, sealedUnder);
        return opened->source;
    } catch (const StoreUnusable&) {
        return Throws{};
    }
}

std::string Describe(const Outcome& outcome) {
    if (std::holds_alternative<Throws>(outcome)) {
        return "throws";
    }
    if (std::holds_alternative<std::nullopt_t>(outcome)) {
        return "not opened";
    }
    return std::string(KeySourceName(std::get<KeySource>(outcome)));
}

const auto Given = KeySource::GivenPassword;
const auto Server = KeySource::ServerPassword;
const auto Terminal = KeySource::TerminalKey;
const auto Fallback = KeySource::FallbackPassword;

struct Row {
    const char* name;
    StoredState server;
    StoredState terminal;
    std::string serverPassword = "server";
    // The empty box when sealing: the key, or nullopt for StoreUnusable.
    std::optional<std::string> sealsUnder;
    // Read-only opening without a given password, of files sealed under the server password, the
    // terminal password, the fallback password and a key nobody holds.
    Outcome server_, terminal_, fallback_, unknown_;
};

TEST(KeyChoice, EachStoreStateSealsAndOpensByTheOneRule) {
    using S = StoredState;
    const std::string fb(FallbackPassword());
    const Outcome none = std::nullopt;
    const Row rows[] = {
        {"no store", S::None, S::None, "server", fb, none, none, Fallback, none},
        {"server only", S::Opened, S::None, "server", "server", Server, none, Fallback, none},
        {"terminal only", S::None, S::Opened, "server", fb, none, Terminal, Fallback, none},
        {"both", S::Opened, S::Opened, "server", "server", Server, Terminal, Fallback, none},
        {"empty stored server password", S::Opened, S::Opened, "", fb, none, Terminal, Fallback,
         none},
        {"server password that does not open here", S::NotOpenable, S::Opened, "server",
         std::nullopt, none, Terminal, Fallback, none},
        {"terminal password that does not open here", S::Opened, S::NotOpenable, "server", "server",
         Server, none, Fallback, none},
        {"store that cannot be used", S::StoreFailed, S::StoreFailed, "server", std::nullopt,
         Throws{}, Throws{}, Throws{}, Throws{}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeStore store(row.server, row.terminal);
        store.m_serverPassword = row.serverPassword;
        if (row.sealsUnder) {
            EXPECT_EQ(EmptyBoxSealingKey(store), *row.sealsUnder);
        } else {
            EXPECT_THROW(EmptyBoxSealingKey(store), StoreUnusable);
        }
        const std::pair<std::string, Outcome> files[] = {{"server", row.server_},
                                                         {"terminal", row.terminal_},
                                                         {fb, row.fallback_},
                                                         {"nobody's", row.unknown_}};
        for (const auto& [sealedUnder, expected] : files) {
            SCOPED_TRACE("sealed under " + sealedUnder);
            EXPECT_EQ(Describe(Open(store, FirstAttempt::GivenOrEmptyBox, std::nullopt,
                                    TerminalAttempt::ReadOnly, sealedUnder)),
                      Describe(expected));
        }
        EXPECT_EQ(store.m_madeTerminal, 0) << "reading never makes a terminal password";
    }
}

// The given password comes first and, when it opens the file, the store is never asked: a store
// that cannot be used stops nothing it is not needed for.
TEST(KeyChoice, GivenPasswordFirstAndTheStoreOnlyWhenNeeded) {
    FakeStore broken(StoredState::StoreFailed, StoredState::StoreFailed);
    EXPECT_EQ(Describe(Open(broken, FirstAttempt::GivenOrEmptyBox, "given",
                            TerminalAttempt::ReadOnly, "given")),
              Describe(Given));
    EXPECT_EQ(broken.m_reads, 0);
    EXPECT_EQ(Describe(Open(broken, FirstAttempt::GivenOrEmptyBox, "given",
                            TerminalAttempt::ReadOnly, "server")),
              "throws")
        << "the store is the cause, not a wrong password";

    // A key that is both given and stored is reported under the first source that yields it.
    FakeStore store(StoredState::Opened, StoredState::Opened);
    EXPECT_EQ(Describe(Open(store, FirstAttempt::GivenOrEmptyBox, "server",
                            TerminalAttempt::ReadOnly, "server")),
              Describe(Given));
    EXPECT_EQ(Describe(Open(store, FirstAttempt::StoredKeysOnly, std::nullopt,
                            TerminalAttempt::ReadOnly, "server")),
              Describe(Server));
}

// The decrypt request's terminal attempt makes the terminal password on a profile's first
// request and then yields the fallback password. A file sealed under the fallback password keeps
// opening on every later request: the fallback password is tried after the terminal key.
TEST(KeyChoice, FallbackSealedFileOpensOnEveryRequest) {
    const std::string fb(FallbackPassword());
    FakeStore store(StoredState::Opened, StoredState::None);
    const Outcome expected[] = {Terminal, Fallback, Fallback};
    for (int request = 0; request < 3; ++request) {
        SCOPED_TRACE(request + 1);
        EXPECT_EQ(Describe(Open(store, FirstAttempt::StoredKeysOnly, std::nullopt,
                                TerminalAttempt::StoresNew, fb)),
                  Describe(expected[request]));
    }
    EXPECT_EQ(store.m_madeTerminal, 1);

    // The terminal password made on the first request opens what was sealed under it.
    const std::string made = store.m_terminalPassword;
    EXPECT_EQ(Describe(Open(store, FirstAttempt::StoredKeysOnly, std::nullopt,
                            TerminalAttempt::StoresNew, made)),
              Describe(Terminal));
    std::optional<std::string> terminal = TerminalKey(store, TerminalAttempt::StoresNew);
    EXPECT_EQ(terminal, made);
}

// A stored server password that does not open here stops sealing with an empty box, but an empty
// box still opens what the fallback password sealed.
TEST(KeyChoice, UnopenableServerPasswordStopsSealingNotOpening) {
    FakeStore store(StoredState::NotOpenable, StoredState::None);
    EXPECT_THROW(EmptyBoxSealingKey(store), StoreUnusable);
    EXPECT_EQ(EmptyBoxOpeningKey(store), FallbackPassword());
}

} // namespace
} // namespace cryptbf
