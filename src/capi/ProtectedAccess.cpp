#include "ProtectedAccess.h"

#include "app/PasswordText.h"
#include "cipher/uBlowFish.h"
#include "files/uTextUtils.h"
#include "keys/KeyProbe.h"
#include "keys/ProtectedFile.h"
#include "keys/Settings.h"
#include "keys/uTermReg.h"
#include "platform/secure_wipe.h"

#include <exception>
#include <new>
#include <optional>

namespace cryptbf::capi {
namespace {

// Runs work that reads the user's store; a store that fails throws a plain runtime_error,
// which becomes CRYPTBF_ERR_STORE here.
template <class Work>
auto WithStore(Work&& work) {
    try {
        return work();
    } catch (const StatusError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::runtime_error&) {
        throw StatusError(CRYPTBF_ERR_STORE);
    }
}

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

// Tries key on body; text keeps the plain text on success and is emptied otherwise (a wrong
// key leaves meaningless bytes there).
bool Opens(std::string_view body, std::string_view key, std::string& text) {
    if (DecryptText(body, key, text)) {
        return true;
    }
    platform::SecureWipe(text);
    return false;
}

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
    return CRYPTBF_KEY_NONE;
}

// The stored server password, then the terminal password, or the fallback password where the
// store holds none. Only read: a terminal password made now could not have sealed any file.
cryptbf_key OpenWithStoredKeys(std::string_view body, std::string& text) {
    const CandidateKeys keys = WithStore([] { return KnownKeys(std::nullopt); });
    for (const CandidateKey& candidate : keys.All()) {
        if (Opens(body, candidate.key, text)) {
            return KeyOf(candidate.source);
        }
    }
    return CRYPTBF_KEY_NONE;
}

} // namespace

StatusError::StatusError(cryptbf_status status)
    : std::runtime_error(cryptbf_strerror(status)), m_status(status) {}

PasswordKey::PasswordKey(std::string_view text) : m_bytes(PasswordBytes(text)) {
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
    if (password == nullptr && keys == CRYPTBF_KEYS_PASSWORD) {
        return {CRYPTBF_OK, CRYPTBF_KEY_NONE};
    }
    cryptbf_key openedBy = CRYPTBF_KEY_NONE;
    if (password != nullptr && Opens(body, password->Bytes(), text)) {
        openedBy = CRYPTBF_KEY_PASSWORD;
    } else if (keys == CRYPTBF_KEYS_PASSWORD_THEN_STORED) {
        openedBy = OpenWithStoredKeys(body, text);
    }
    if (wanted == TextWanted::No) {
        platform::SecureWipe(text);
    }
    if (openedBy == CRYPTBF_KEY_NONE) {
        return {CRYPTBF_ERR_WRONG_PASSWORD, CRYPTBF_KEY_NONE};
    }
    return {CRYPTBF_OK, openedBy};
}

cryptbf_status SealProtected(std::string_view path, std::string_view text,
                             const PasswordKey* password) {
    Secret chosen;
    if (password == nullptr) {
        WithStore([&] { return OpenTermReg()->GetServerPass(chosen.Bytes()); });
        if (chosen.Bytes().empty()) {
            chosen.Bytes() = FallbackPassword();
        }
    }
    const std::string_view key = password != nullptr ? password->Bytes() : chosen.Bytes();
    return SaveProtectedFile(path, text, key) ? CRYPTBF_OK : CRYPTBF_ERR_WRITE;
}

} // namespace cryptbf::capi
