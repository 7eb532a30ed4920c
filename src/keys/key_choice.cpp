#include "keys/key_choice.h"

#include "keys/settings.h"
#include "platform/secure_wipe.h"

#include <algorithm>
#include <vector>

namespace cryptbf {
namespace {

// The keys tried so far, wiped when dropped.
class TriedKeys final {
public:
    TriedKeys() = default;
    ~TriedKeys() {
        for (auto& key : m_keys) {
            platform::SecureWipe(key);
        }
    }
    TriedKeys(const TriedKeys&) = delete;
    TriedKeys& operator=(const TriedKeys&) = delete;

    // False when key is empty or was tried before; otherwise notes it.
    bool IsNew(std::string_view key) {
        if (key.empty() || std::find(m_keys.begin(), m_keys.end(), key) != m_keys.end()) {
            return false;
        }
        m_keys.emplace_back(key);
        return true;
    }

private:
    std::vector<std::string> m_keys;
};

// Only StoreFailed throws here. NotOpenable is passed on because the callers differ: sealing
// refuses to go on, opening treats it as no password.
StoredPassword ReadServer(ITermReg& store) {
    StoredPassword server = store.ReadServerPass();
    if (server.state == StoredState::StoreFailed) {
        throw StoreUnusable(server.reason);
    }
    return server;
}

// The stored server password when it opened to a non-empty text: an empty one could have sealed
// nothing (the cipher refuses an empty key).
std::optional<std::string> UsableServerPassword(const StoredPassword& server) {
    if (server.state == StoredState::Opened && !server.password.empty()) {
        return server.password;
    }
    return std::nullopt;
}

} // namespace

StoreUnusable::StoreUnusable(StoreReason reason)
    : std::runtime_error(StoreReasonInEnglish(reason)), m_reason(std::move(reason)) {}

OpeningKey::~OpeningKey() {
    platform::SecureWipe(key);
}

std::string EmptyBoxSealingKey(ITermReg& store) {
    const StoredPassword server = ReadServer(store);
    if (server.state == StoredState::NotOpenable) {
        throw StoreUnusable(server.reason);
    }
    if (auto password = UsableServerPassword(server)) {
        return std::move(*password);
    }
    return std::string(FallbackPassword());
}

std::string EmptyBoxOpeningKey(ITermReg& store) {
    const StoredPassword server = ReadServer(store);
    if (auto password = UsableServerPassword(server)) {
        return std::move(*password);
    }
    return std::string(FallbackPassword());
}

std::optional<std::string> TerminalKey(ITermReg& store, TerminalAttempt attempt) {
    if (attempt == TerminalAttempt::StoresNew) {
        std::string key;
        // False means that no stored password opened and a new one has just been made. No existing
        // file can have been sealed under that new text, so it is wiped and the fallback password
        // is tried instead.
        if (!store.GetTermPass(key)) {
            platform::SecureWipe(key);
            key = FallbackPassword();
        }
        return key;
    }
    StoredPassword terminal = store.ReadTermPass();
    if (terminal.state == StoredState::StoreFailed) {
        throw StoreUnusable(terminal.reason);
    }
    // A terminal password that is absent, empty or does not open yields nothing; only a failed
    // store is an error.
    if (terminal.state == StoredState::Opened && !terminal.password.empty()) {
        return std::move(terminal.password);
    }
    return std::nullopt;
}

OpeningKey FirstOpeningKey(ITermReg& store, std::optional<std::string_view> given) {
    if (given) {
        return OpeningKey(KeySource::GivenPassword, std::string(*given));
    }
    std::string key = EmptyBoxOpeningKey(store);
    const platform::WipeOnExit wipeKey(key);
    const KeySource source =
        key == FallbackPassword() ? KeySource::FallbackPassword : KeySource::ServerPassword;
    return OpeningKey(source, key);
}

std::optional<OpeningKey> FindOpeningKey(ITermReg& store, FirstAttempt first,
                                         std::optional<std::string_view> given,
                                         TerminalAttempt terminal, const KeyTest& test) {
    TriedKeys tried;
    const auto attempt = [&](KeySource source, std::string_view key) -> std::optional<OpeningKey> {
        if (tried.IsNew(key) && test(key)) {
            return OpeningKey(source, std::string(key));
        }
        return std::nullopt;
    };
    if (first == FirstAttempt::GivenOrEmptyBox) {
        const OpeningKey firstKey = FirstOpeningKey(store, given);
        if (auto opened = attempt(firstKey.source, firstKey.key)) {
            return opened;
        }
    }
    {
        const StoredPassword server = ReadServer(store);
        if (auto password = UsableServerPassword(server)) {
            const platform::WipeOnExit wipePassword(*password);
            if (auto opened = attempt(KeySource::ServerPassword, *password)) {
                return opened;
            }
        }
    }
    if (auto key = TerminalKey(store, terminal)) {
        const platform::WipeOnExit wipeKey(*key);
        if (auto opened = attempt(KeySource::TerminalKey, *key)) {
            return opened;
        }
    }
    return attempt(KeySource::FallbackPassword, FallbackPassword());
}

} // namespace cryptbf
