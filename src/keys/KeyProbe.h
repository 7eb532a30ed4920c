// Opening a protected file with every key this user is known to hold, and saying which one did.
//
// The keys are tried in the order the decrypt command tries them: the given password (or, without
// one, what an empty password box means: the stored server password, else the fallback
// password), then the stored server password, then the terminal key. Nothing is stored on the
// way: where no terminal password exists yet, the terminal key is the fallback password, as on
// the request that would create one, but none is created.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cryptbf {

enum class KeySource { GivenPassword, ServerPassword, TerminalKey, FallbackPassword };

// Its name for messages and scripts: "password", "server", "terminal", "fallback".
std::string_view KeySourceName(KeySource source);

struct CandidateKey {
    KeySource source;
    std::string key; // cipher bytes, never empty
};

// Wipes the keys it holds when dropped.
class CandidateKeys final {
public:
    CandidateKeys() = default;
    ~CandidateKeys();
    CandidateKeys(CandidateKeys&&) = default;
    CandidateKeys& operator=(CandidateKeys&&) = default;
    CandidateKeys(const CandidateKeys&) = delete;
    CandidateKeys& operator=(const CandidateKeys&) = delete;

    // Adds key unless it is empty or already present (the first source that yields a key names
    // it).
    void Add(KeySource source, std::string_view key);
    std::span<const CandidateKey> All() const { return m_keys; }

private:
    std::vector<CandidateKey> m_keys;
};

// given: the cipher bytes of the password the user gave; nullopt for none (the empty-box rule).
CandidateKeys KnownKeys(const std::optional<std::string>& given);

enum class FileState {
    Unreadable, // errorCode says why
    Plain,      // no signature, and no key opens it as an envelope: the text as it stands
    Opened,     // a key opened it
    NotOpened,  // protected, and none of the keys opens it
};

struct ProbeResult {
    FileState state = FileState::Unreadable;
    std::int32_t errorCode = 0;
    // When Opened: which key, and the key itself (to seal the file again under the same key).
    std::optional<KeySource> openedBy;
    std::string key;
    // When Opened or Plain: the plain text.
    std::string text;
    // False for a file whose envelope opened without the signature in front (older files).
    bool hasSignature = false;

    ProbeResult() = default;
    ~ProbeResult();
    ProbeResult(ProbeResult&&) = default;
    ProbeResult& operator=(ProbeResult&&) = default;
    ProbeResult(const ProbeResult&) = delete;
    ProbeResult& operator=(const ProbeResult&) = delete;
};

// Reads the file at path and tries keys in their order.
ProbeResult ProbeProtectedFile(std::string_view path, const CandidateKeys& keys);

} // namespace cryptbf
