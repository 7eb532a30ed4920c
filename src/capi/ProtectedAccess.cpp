#include "ProtectedAccess.h"

#include "app/PasswordText.h"
#include "cipher/uBlowFish.h"
#include "files/uTextUtils.h"
#include "keys/ProtectedFile.h"
#include "keys/Settings.h"
#include "keys/uTermReg.h"
#include "platform/secure_wipe.h"

#include <exception>
#include <memory>
#include <new>

namespace cryptbf::capi {
namespace {

// Runs work on a store opened for this call; a store that cannot be opened or written throws
// a plain runtime_error, which becomes CRYPTBF_ERR_STORE here.
template <class Work>
auto WithStore(Work&& work) {
    try {
        const std::shared_ptr<ITermReg> store = OpenTermReg();
        return work(*store);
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

// The stored server password, then the terminal password; the fallback password stands in for
// the terminal password when the store had none that opened (it has made a new one, which cannot
// have sealed this file).
cryptbf_key OpenWithStoredKeys(std::string_view body, std::string& text) {
    return WithStore([&](ITermReg& store) {
        Secret key;
        store.GetServerPass(key.Bytes());
        // No stored server password, or an empty one: nothing that could have sealed a file.
        if (!key.Bytes().empty() && Opens(body, key.Bytes(), text)) {
            return CRYPTBF_KEY_SERVER_PASSWORD;
        }
        if (store.GetTermPass(key.Bytes())) {
            return Opens(body, key.Bytes(), text) ? CRYPTBF_KEY_TERMINAL_PASSWORD
                                                  : CRYPTBF_KEY_NONE;
        }
        return Opens(body, FallbackPassword(), text) ? CRYPTBF_KEY_FALLBACK_PASSWORD
                                                     : CRYPTBF_KEY_NONE;
    });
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
        WithStore([&](ITermReg& store) { return store.GetServerPass(chosen.Bytes()); });
        if (chosen.Bytes().empty()) {
            chosen.Bytes() = FallbackPassword();
        }
    }
    const std::string_view key = password != nullptr ? password->Bytes() : chosen.Bytes();
    return SaveProtectedFile(path, text, key) ? CRYPTBF_OK : CRYPTBF_ERR_WRITE;
}

} // namespace cryptbf::capi
