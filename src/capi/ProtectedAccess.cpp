/*
 * Opens and seals protected files for the C functions, reporting expected failures as a status and
 * the rest as exceptions. Opening reads the file, strips the signature, finds a key that opens the
 * envelope and only then decrypts. Sealing uses the given password, or the key the store yields
 * for an empty box. Buffers that hold keys or text are wiped along the way.
 */
#include "ProtectedAccess.h"

#include "app/PasswordText.h"
#include "cipher/uBlowFish.h"
#include "files/uTextUtils.h"
#include "keys/KeyChoice.h"
#include "keys/ProtectedFile.h"
#include "keys/uTermReg.h"
#include "platform/secure_wipe.h"

#include <optional>

namespace cryptbf::capi {
namespace {

// Runs work that reads the user's store; a store that exists but cannot be used, or that holds
// a server password that does not open here where sealing needs it, becomes CRYPTBF_ERR_STORE.
template <class Work>
auto WithStore(Work&& work) {
    // The store has to be opened inside work: a StoreUnusable thrown while evaluating something
    // beforehand would miss this handler.
    try {
        return work();
    } catch (const StoreUnusable&) {
        throw StatusError(CRYPTBF_ERR_STORE);
    }
}

// Holds key bytes and wipes them on every way out of the scope, exceptions included. It cannot be
// copied, so no second buffer escapes the wipe.
class Secret final {
public:
    Secret() = default;
    ~Secret() { platform::SecureWipe(m_bytes); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    std::string& Bytes() { return m_bytes; }

private:
    std::string m_bytes;
};

cryptbf_key KeyOf(KeySource source) {
    switch (source) {
    case KeySource::GivenPassword:
        return CRYPTBF_KEY_PASSWORD;
    case KeySource::ServerPassword:
        return CRYPTBF_KEY_SERVER_PASSWORD;
    case KeySource::TerminalKey:
        return CRYPTBF_KEY_TERMINAL_PASSWORD;
    case KeySource::FallbackPassword:
        return CRYPTBF_KEY_FALLBACK_PASSWORD;
    }
    // Reached just for a value outside the enumerators above; without a default label, a compiler
    // can warn when a new one is not mapped.
    return CRYPTBF_KEY_NONE;
}

} // namespace

StatusError::StatusError(cryptbf_status status)
    : std::runtime_error(cryptbf_strerror(status)), m_status(status) {}

PasswordKey::PasswordKey(std::string_view text) : m_bytes(PasswordBytes(text)) {
    // Throwing here means the destructor will not run, but m_bytes is empty then and leaves
    // nothing to wipe.
    if (m_bytes.empty()) {
        throw StatusError(CRYPTBF_ERR_EMPTY_PASSWORD);
    }
}

PasswordKey::~PasswordKey() {
    platform::SecureWipe(m_bytes);
}

OpenOutcome OpenProtected(std::string_view path, const PasswordKey* password, cryptbf_keys keys,
                          TextWanted wanted, std::string& text) {
    platform::SecureWipe(text);
    std::string body;
    if (!ReadTextFile(path, body)) {
        return {CRYPTBF_ERR_READ, CRYPTBF_KEY_NONE};
    }
    if (!StripSignature(body, body)) {
        platform::SecureWipe(body); // a plain file's text
        return {CRYPTBF_ERR_NOT_PROTECTED, CRYPTBF_KEY_NONE};
    }
    // With no password and no stored keys allowed there is nothing to try, so the signature alone
    // decides: CRYPTBF_OK with CRYPTBF_KEY_NONE, and text is not filled even if wanted.
    if (password == nullptr && keys == CRYPTBF_KEYS_PASSWORD) {
        return {CRYPTBF_OK, CRYPTBF_KEY_NONE};
    }
    const platform::WipeOnExit wipeBody(body);
    const KeyTest opens = [&](std::string_view key) { return EnvelopeOpensWith(body, key); };
    std::optional<OpeningKey> opened;
    // This branch never touches the store, so an unusable store cannot fail a password-only call.
    if (keys == CRYPTBF_KEYS_PASSWORD) {
        if (opens(password->Bytes())) {
            opened.emplace(KeySource::GivenPassword, std::string(password->Bytes()));
        }
    } else {
        // Reads only: a profile without a store keeps having none.
        std::optional<std::string_view> given;
        if (password != nullptr) {
            given = password->Bytes();
        }
        opened = WithStore([&] {
            return FindOpeningKey(*OpenTermRegForReading(), FirstAttempt::GivenOrEmptyBox, given,
                                  TerminalAttempt::ReadOnly, opens);
        });
    }
    if (!opened) {
        return {CRYPTBF_ERR_WRONG_PASSWORD, CRYPTBF_KEY_NONE};
    }
    if (wanted == TextWanted::Yes && !DecryptText(body, opened->key, text)) {
        platform::SecureWipe(text);
        return {CRYPTBF_ERR_WRONG_PASSWORD, CRYPTBF_KEY_NONE};
    }
    return {CRYPTBF_OK, KeyOf(opened->source)};
}

cryptbf_status SealProtected(std::string_view path, std::string_view text,
                             const PasswordKey* password) {
    // Declared at function scope because key below may be a view into it and has to stay valid
    // until the file is saved.
    Secret chosen;
    if (password == nullptr) {
        // Reads only: a profile without a store keeps having none.
        chosen.Bytes() = WithStore([] { return EmptyBoxSealingKey(*OpenTermRegForReading()); });
    }
    const std::string_view key = password != nullptr ? password->Bytes() : chosen.Bytes();
    return SaveProtectedFile(path, text, key) ? CRYPTBF_OK : CRYPTBF_ERR_WRITE;
}

} // namespace cryptbf::capi
