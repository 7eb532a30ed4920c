#include "protected_access.h"

#include "app/password_text.h"
#include "cipher/envelope.h"
#include "container/protected_file.h"
#include "container/protected_stream.h"
#include "keys/key_store.h"
#include "platform/file_stream.h"
#include "platform/secure_wipe.h"

#include <cstdint>
#include <new>
#include <optional>
#include <span>

namespace cryptbf::capi {
namespace {

// Runs work that reads the user's store; a store that exists but cannot be used, or that holds
// a server password that does not open here where sealing needs it, becomes CRYPTBF_ERR_STORE.
template <class Work>
auto WithStore(Work&& work) {
    try {
        return work();
    } catch (const StoreUnusable&) {
        throw StatusError(CRYPTBF_ERR_STORE);
    }
}

// Appends the text as it is deciphered to a string reserved for it.
class StringSink final : public TextSink {
public:
    explicit StringSink(std::string& text) : m_text(text) {}
    bool Write(std::span<const std::byte> piece) override {
        if (m_text.size() + piece.size() > m_text.capacity()) {
            return false; // the file grew since it was opened: no reallocation with text in it
        }
        m_text.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return true;
    }

private:
    std::string& m_text;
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

FileKey FindFileKey(std::string_view path, const PasswordKey* password, cryptbf_keys keys,
                    TextWanted wanted) {
    // Judged by the signature and the envelope's first block; only the key that opens it reads
    // the rest, as it is deciphered.
    std::string head(CipherSignature.size() + EnvelopeBlockSize, '\0');
    const platform::WipeOnExit wipeHead(head);
    FileKey found;
    {
        // Only the head is wanted when no text is: a stream is read no further.
        platform::FileReader reader;
        std::size_t got = 0;
        if ((wanted == TextWanted::Yes ? reader.Open(path) : reader.OpenHead(path, head.size())) !=
                0 ||
            reader.Read(std::as_writable_bytes(std::span(head)), got) != 0) {
            found.outcome = {CRYPTBF_ERR_READ, CRYPTBF_KEY_NONE};
            return found;
        }
        head.resize(got);
        if (reader.SizeKnown()) {
            found.size = reader.SizeAtOpen();
        }
    }
    std::string ignored;
    if (!StripSignature(std::string_view(head).substr(0, CipherSignature.size()), ignored)) {
        found.outcome = {CRYPTBF_ERR_NOT_PROTECTED, CRYPTBF_KEY_NONE};
        return found;
    }
    // Its whole blocks would open to a text without its end: that is no file's text.
    if (found.size && !HoldsWholeBlocks(*found.size)) {
        found.outcome = {CRYPTBF_ERR_DAMAGED, CRYPTBF_KEY_NONE};
        return found;
    }
    // A text is read only from a file whose size bounds it.
    if (wanted == TextWanted::Yes && !found.size) {
        found.outcome = {CRYPTBF_ERR_READ, CRYPTBF_KEY_NONE};
        return found;
    }
    if (password == nullptr && keys == CRYPTBF_KEYS_PASSWORD) {
        found.outcome = {CRYPTBF_OK, CRYPTBF_KEY_NONE};
        return found;
    }
    const std::string_view envelope = std::string_view(head).substr(CipherSignature.size());
    const KeyTest opens = [&](std::string_view key) { return EnvelopeOpensWith(envelope, key); };
    if (keys == CRYPTBF_KEYS_PASSWORD) {
        if (opens(password->Bytes())) {
            found.key.emplace(KeySource::GivenPassword, std::string(password->Bytes()));
        }
    } else {
        // Reads only: a profile without a store keeps having none.
        std::optional<std::string_view> given;
        if (password != nullptr) {
            given = password->Bytes();
        }
        found.key = WithStore([&] {
            return FindOpeningKey(*OpenTermRegForReading(), FirstAttempt::GivenOrEmptyBox, given,
                                  TerminalAttempt::ReadOnly, opens);
        });
    }
    found.outcome = found.key ? OpenOutcome{CRYPTBF_OK, KeyOf(found.key->source)}
                              : OpenOutcome{CRYPTBF_ERR_WRONG_PASSWORD, CRYPTBF_KEY_NONE};
    return found;
}

OpenOutcome OpenProtected(std::string_view path, const PasswordKey* password, cryptbf_keys keys,
                          TextWanted wanted, std::string& text) {
    platform::SecureWipe(text);
    const FileKey found = FindFileKey(path, password, keys, wanted);
    if (found.outcome.status != CRYPTBF_OK || !found.key || wanted == TextWanted::No) {
        return found.outcome;
    }
    if (*found.size > text.max_size()) {
        throw std::bad_alloc();
    }
    // Never longer than the file: reserved once, so no copy of it is left behind in freed
    // memory by a growing string.
    text.reserve(static_cast<std::size_t>(*found.size));
    StringSink sink(text);
    const OpenFileResult result = OpenProtectedFileInto(path, found.key->key, sink);
    if (result.result != StreamResult::Done) {
        platform::SecureWipe(text);
        // WrongKey: rewritten since it was judged.
        return {result.result == StreamResult::WrongKey ? CRYPTBF_ERR_WRONG_PASSWORD
                                                        : CRYPTBF_ERR_READ,
                CRYPTBF_KEY_NONE};
    }
    return found.outcome;
}

cryptbf_status SealProtected(std::string_view path, std::string_view text,
                             const PasswordKey* password) {
    std::string chosen;
    const platform::WipeOnExit wipeChosen(chosen);
    if (password == nullptr) {
        // Reads only: a profile without a store keeps having none.
        chosen = WithStore([] { return EmptyBoxSealingKey(*OpenTermRegForReading()); });
    }
    const std::string_view key = password != nullptr ? password->Bytes() : chosen;
    return SaveProtectedFile(path, text, key) ? CRYPTBF_OK : CRYPTBF_ERR_WRITE;
}

} // namespace cryptbf::capi
