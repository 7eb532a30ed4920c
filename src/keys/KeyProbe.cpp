#include "keys/KeyProbe.h"

#include "cipher/uBlowFish.h"
#include "files/uTextUtils.h"
#include "keys/ProtectedFile.h"
#include "keys/Settings.h"
#include "keys/TermReg.h"
#include "platform/secure_wipe.h"

#include <algorithm>

namespace cryptbf {

namespace {

// The terminal key without the side effect of GetTermPass, which stores a new terminal password
// when none opens: a new password cannot open any existing file, so probing needs no such write.
std::string PeekTerminalKey(const TTermReg& store) {
    std::string stored;
    if (store.ReadStoredValue(TermBFPass, stored)) {
        std::string machineKey;
        store.TerminalMachineKey(machineKey);
        const bool ok = DecryptText(stored, machineKey, stored);
        platform::SecureWipe(machineKey);
        if (ok && !stored.empty()) {
            return stored;
        }
    }
    platform::SecureWipe(stored);
    return std::string(FallbackPassword());
}

} // namespace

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

CandidateKeys::~CandidateKeys() {
    for (auto& candidate : m_keys) {
        platform::SecureWipe(candidate.key);
    }
}

void CandidateKeys::Add(KeySource source, std::string_view key) {
    if (key.empty()) {
        return;
    }
    const bool known = std::any_of(m_keys.begin(), m_keys.end(),
                                   [key](const CandidateKey& held) { return held.key == key; });
    if (!known) {
        m_keys.push_back({source, std::string(key)});
    }
}

CandidateKeys KnownKeys(const std::optional<std::string>& given) {
    TTermReg store;
    std::string server;
    store.GetServerPass(server);
    std::string terminal = PeekTerminalKey(store);

    CandidateKeys keys;
    if (given) {
        keys.Add(KeySource::GivenPassword, *given);
    } else if (server.empty()) {
        keys.Add(KeySource::FallbackPassword, FallbackPassword());
    }
    keys.Add(KeySource::ServerPassword, server);
    // Where no terminal password is stored the terminal key is the fallback password; a file
    // that opens under it is then reported by the name that says what it really is.
    keys.Add(terminal == FallbackPassword() ? KeySource::FallbackPassword : KeySource::TerminalKey,
             terminal);
    platform::SecureWipe(server);
    platform::SecureWipe(terminal);
    return keys;
}

ProbeResult::~ProbeResult() {
    platform::SecureWipe(key);
    platform::SecureWipe(text);
}

ProbeResult ProbeProtectedFile(std::string_view path, const CandidateKeys& keys) {
    ProbeResult result;
    std::string content;
    result.errorCode = LoadTextFile(path, content);
    if (result.errorCode != 0) {
        return result;
    }
    std::string body;
    result.hasSignature = StripSignature(content, body);
    if (!result.hasSignature) {
        // Older files may lack the signature: the whole text is tried as an envelope.
        body = content;
    }
    for (const CandidateKey& candidate : keys.All()) {
        if (DecryptText(body, candidate.key, result.text)) {
            result.state = FileState::Opened;
            result.openedBy = candidate.source;
            result.key = candidate.key;
            platform::SecureWipe(body);
            platform::SecureWipe(content);
            return result;
        }
    }
    platform::SecureWipe(result.text);
    platform::SecureWipe(body);
    if (result.hasSignature) {
        result.state = FileState::NotOpened;
        platform::SecureWipe(content);
        return result;
    }
    result.state = FileState::Plain;
    result.text = std::move(content);
    return result;
}

} // namespace cryptbf
