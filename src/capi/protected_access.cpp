#include "protected_access.h"

#include "app/password_text.h"
#include "cipher/envelope.h"
#include "container/protected_file.h"
#include "container/protected_stream.h"
#include "container/sealing_writer.h"
#include "keys/key_probe.h"
#include "keys/key_store.h"
#include "platform/file_io.h"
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

namespace {

// A read that met another writer's change under way is tried again: the next one gets a whole
// version.
constexpr int ReadAttempts = 5;

// The file whole, from one open: what is judged is what is deciphered, even while another writer
// replaces it.
std::int32_t ReadWhole(std::string_view path, std::string& file) {
    std::int32_t code = 0;
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
        code = platform::ReadWholeFile(path, file);
        if (code != platform::FileChangedWhileRead) {
            break;
        }
    }
    return code;
}

// Judges a file by its first bytes (the signature and the envelope's first block at least) and
// its size, when it has one, by the one rule of keys/key_probe.h: protected, whole, and which key
// opens it.
FileKey JudgeHead(std::string_view head, std::optional<std::uint64_t> size,
                  const PasswordKey* password, cryptbf_keys keys) {
    FileKey found;
    found.size = size;
    std::optional<std::string_view> given;
    if (password != nullptr) {
        given = password->Bytes();
    }
    // Reads only: a profile without a store keeps having none.
    const std::shared_ptr<ITermReg> store =
        keys == CRYPTBF_KEYS_PASSWORD ? nullptr : OpenTermRegForReading();
    KeyRequest request;
    request.store = store.get();
    request.given = given;
    ProbeResult judged = WithStore([&] { return cryptbf::JudgeHead(head, size, request); });
    switch (judged.state) {
    case FileState::Unreadable: // not from a head
    case FileState::Plain:
        found.outcome = {CRYPTBF_ERR_NOT_PROTECTED, CRYPTBF_KEY_NONE};
        return found;
    case FileState::CutShort:
        // Its whole blocks would open to a text without its end: that is no file's text.
        found.outcome = {CRYPTBF_ERR_DAMAGED, CRYPTBF_KEY_NONE};
        return found;
    case FileState::NotOpened:
        // With no key to try, the signature is all that was asked about.
        found.outcome = store == nullptr && !given
                            ? OpenOutcome{CRYPTBF_OK, CRYPTBF_KEY_NONE}
                            : OpenOutcome{CRYPTBF_ERR_WRONG_PASSWORD, CRYPTBF_KEY_NONE};
        return found;
    case FileState::Opened:
        break;
    }
    found.key.emplace(*judged.openedBy, judged.key);
    found.signedFile = judged.hasSignature;
    found.outcome = {CRYPTBF_OK, KeyOf(found.key->source)};
    return found;
}

} // namespace

FileKey FindFileKey(std::string_view path, const PasswordKey* password, cryptbf_keys keys,
                    TextWanted wanted) {
    // Judged by the signature and the envelope's first block; only the key that opens it reads
    // the rest, as it is deciphered.
    std::string head(CipherSignature.size() + EnvelopeBlockSize, '\0');
    const platform::WipeOnExit wipeHead(head);
    std::optional<std::uint64_t> size;
    {
        // Only the head is wanted when no text is: a stream is read no further.
        platform::FileReader reader;
        std::size_t got = 0;
        if ((wanted == TextWanted::Yes ? reader.Open(path) : reader.OpenHead(path, head.size())) !=
                0 ||
            reader.Read(std::as_writable_bytes(std::span(head)), got) != 0) {
            FileKey failed;
            failed.outcome = {CRYPTBF_ERR_READ, CRYPTBF_KEY_NONE};
            return failed;
        }
        head.resize(got);
        if (reader.SizeKnown()) {
            size = reader.SizeAtOpen();
        }
    }
    // A text is read only from a file whose size bounds it.
    if (wanted == TextWanted::Yes && !size) {
        FileKey failed;
        failed.outcome = {CRYPTBF_ERR_READ, CRYPTBF_KEY_NONE};
        return failed;
    }
    return JudgeHead(head, size, password, keys);
}

OpenOutcome OpenProtected(std::string_view path, const PasswordKey* password, cryptbf_keys keys,
                          TextWanted wanted, std::string& text) {
    platform::SecureWipe(text);
    if (wanted == TextWanted::No) {
        return FindFileKey(path, password, keys, wanted).outcome;
    }
    // One open: the file is read whole, judged by its first block and the same bytes are
    // deciphered, so a writer replacing it meanwhile is never seen half.
    std::string file;
    const platform::WipeOnExit wipeFile(file); // a plain file is plain text
    if (ReadWhole(path, file) != 0) {
        return {CRYPTBF_ERR_READ, CRYPTBF_KEY_NONE};
    }
    const FileKey found = JudgeHead(file, file.size(), password, keys);
    if (found.outcome.status != CRYPTBF_OK || !found.key) {
        return found.outcome;
    }
    // DecryptText wipes every copy it makes on the way. Without the signature the whole file is
    // the envelope.
    const std::string_view envelope =
        found.signedFile ? std::string_view(file).substr(CipherSignature.size()) : file;
    if (!DecryptText(envelope, found.key->key, text)) {
        platform::SecureWipe(text);
        return {CRYPTBF_ERR_WRONG_PASSWORD, CRYPTBF_KEY_NONE};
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
    // Sealed from the caller's buffer through the writer's own two buffers: no copy of the
    // whole text, plain or sealed, is made.
    SealingWriter writer(key, text.size());
    std::int32_t code = writer.Open(path);
    if (code == 0) {
        code = writer.Write(std::as_bytes(std::span(text.data(), text.size())));
    }
    if (code == 0) {
        code = writer.Commit();
    }
    return code == 0 ? CRYPTBF_OK : CRYPTBF_ERR_WRITE;
}

} // namespace cryptbf::capi
