// Which key seals a file when no password is given, and which keys open one, in which order: the
// one rule of the window, every command and the library, on the key store it is handed.
//
// Sealing with the empty password box: the stored server password, else FallbackPassword.
// Opening: the given password (without one, what the empty box means), then the stored server
// password, then the terminal key, then FallbackPassword itself. A key already tried is not tried
// again, so a file is reported under the first source that yields its key.
//
// FallbackPassword comes last so that a file sealed under it keeps opening once the first request
// of a profile has made a terminal password (the terminal key is the fallback password only on
// that first request).
//
// A store that exists but cannot be used is an error (StoreUnusable), never "no password": sealing
// under the fallback password in its place would surprise everyone who relies on the stored one.
// For sealing, so is a stored server password that does not open on this machine. A profile with
// no store, or no stored server password, means the fallback password.
#pragma once

#include "keys/key_source.h"
#include "keys/key_store.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cryptbf {

// Where the store is and why it cannot be used, or why its server password does not open here.
// what() is the reason in English (StoreReasonInEnglish), as the window shows it.
class StoreUnusable final : public std::runtime_error {
public:
    explicit StoreUnusable(StoreReason reason);
    const StoreReason& Reason() const noexcept { return m_reason; }

private:
    StoreReason m_reason;
};

// The key that the empty password box means when sealing. Throws StoreUnusable.
std::string EmptyBoxSealingKey(ITermReg& store);
// The key that the empty password box means when opening: a stored server password that does not
// open here counts as none, since another key may still open the file. Throws StoreUnusable.
std::string EmptyBoxOpeningKey(ITermReg& store);

enum class TerminalAttempt {
    // As a decrypt request has it: GetTermPass, which stores a new terminal password when none
    // opens and then yields FallbackPassword.
    StoresNew,
    // The stored terminal password only; nothing is written (view, check, the library).
    ReadOnly,
};

// The terminal key, or nothing (ReadOnly, with no stored terminal password that opens).
// Throws StoreUnusable; RegistryError when a new terminal password cannot be stored.
std::optional<std::string> TerminalKey(ITermReg& store, TerminalAttempt attempt);

enum class FirstAttempt {
    GivenOrEmptyBox, // the given password, or without one what the empty box means
    StoredKeysOnly,  // the stored keys alone (decrypt's fallback after its own attempt)
};

// Wipes the key when dropped.
struct OpeningKey {
    KeySource source;
    std::string key;

    OpeningKey(KeySource from, std::string bytes) : source(from), key(std::move(bytes)) {}
    ~OpeningKey();
    OpeningKey(OpeningKey&&) = default;
    OpeningKey& operator=(OpeningKey&&) = default;
    OpeningKey(const OpeningKey&) = delete;
    OpeningKey& operator=(const OpeningKey&) = delete;
};

// The first key of the rule: the given password, or without one what the empty box means (the
// stored server password, else FallbackPassword, named by its source). The store is asked only
// without a given password. Throws StoreUnusable when that store cannot be used.
OpeningKey FirstOpeningKey(ITermReg& store, std::optional<std::string_view> given);

// Whether key opens the file being judged (EnvelopeOpensWith on its first block, typically).
using KeyTest = std::function<bool(std::string_view key)>;

// Tries the keys in the rule's order until test accepts one; nothing when none does. given: the
// cipher bytes of the given password, nullopt for none. The store is asked only when a key from it
// is wanted. Throws StoreUnusable when that store cannot be used; RegistryError when a new
// terminal password cannot be stored.
std::optional<OpeningKey> FindOpeningKey(ITermReg& store, FirstAttempt first,
                                         std::optional<std::string_view> given,
                                         TerminalAttempt terminal, const KeyTest& test);

} // namespace cryptbf
