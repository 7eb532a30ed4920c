/*
 * Loads a file, looks for a key that opens its envelope, and reports the outcome as a FileState
 * together with the key and the text. EnvelopeOpensWith tests the candidates for FindOpeningKey,
 * and DecryptText then produces the text with the chosen key. The result wipes its key and text
 * when destroyed.
 */
#include "keys/KeyProbe.h"

#include "cipher/uBlowFish.h"
#include "files/uTextUtils.h"
#include "keys/ProtectedFile.h"
#include "platform/secure_wipe.h"

namespace cryptbf {

std::string_view KeySourceName(KeySource source) {
    switch (source) {
    case KeySource::GivenPassword:
        return "password";
    case KeySource::ServerPassword:
        return "server";
    case KeySource::TerminalKey:
        return "terminal";
    case KeySource::FallbackPassword:
        return "fallback";
    }
    return "unknown";
}

ProbeResult::~ProbeResult() {
    platform::SecureWipe(key);
    platform::SecureWipe(text);
}

ProbeResult ProbeProtectedFile(std::string_view path, ITermReg& store,
                               std::optional<std::string_view> given) {
    ProbeResult result;
    std::string content;
    const platform::WipeOnExit wipeContent(content);
    result.errorCode = LoadTextFile(path, content);
    // state keeps its initial value, Unreadable.
    if (result.errorCode != 0) {
        return result;
    }
    std::string body;
    const platform::WipeOnExit wipeBody(body);
    result.hasSignature = StripSignature(content, body);
    if (!result.hasSignature) {
        // Older files may lack the signature: the whole text is tried as an envelope.
        body = content;
    }
    const auto opened =
        FindOpeningKey(store, FirstAttempt::GivenOrEmptyBox, given, TerminalAttempt::ReadOnly,
                       [&](std::string_view key) { return EnvelopeOpensWith(body, key); });
    if (opened && DecryptText(body, opened->key, result.text)) {
        result.state = FileState::Opened;
        result.openedBy = opened->source;
        result.key = opened->key;
        return result;
    }
    // A DecryptText that failed may have left output here. Without a signature, failing to open
    // means the file is plain, not locked.
    platform::SecureWipe(result.text);
    if (result.hasSignature) {
        result.state = FileState::NotOpened;
        return result;
    }
    result.state = FileState::Plain;
    result.text = std::move(content);
    return result;
}

} // namespace cryptbf
