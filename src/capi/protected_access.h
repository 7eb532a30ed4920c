// The work behind the C interface, in C++: opening, checking and sealing protected files with a
// password and the keys stored for the user. Expected failures come back as statuses; only
// caller mistakes and failures of memory or the store throw (StatusError or the library's own).
#pragma once

#include "cryptbf.h"
#include "keys/key_choice.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cryptbf::capi {

// A failure that has its own status; the C interface hands the status on.
class StatusError final : public std::runtime_error {
public:
    explicit StatusError(cryptbf_status status);
    cryptbf_status Status() const noexcept { return m_status; }

private:
    cryptbf_status m_status;
};

struct OpenOutcome {
    cryptbf_status status = CRYPTBF_ERR_INTERNAL;
    cryptbf_key openedBy = CRYPTBF_KEY_NONE;
};

// Cipher bytes of a password (see PasswordBytes), wiped when dropped.
class PasswordKey final {
public:
    // UTF-8 text; throws PasswordCodePageError, or StatusError for an empty password.
    explicit PasswordKey(std::string_view text);
    ~PasswordKey();
    PasswordKey(const PasswordKey&) = delete;
    PasswordKey& operator=(const PasswordKey&) = delete;

    std::string_view Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// The key that opens a protected file, as OpenProtected finds it.
struct FileKey {
    OpenOutcome outcome;
    // On CRYPTBF_OK: the key and where it came from; none when no key was to be tried.
    std::optional<OpeningKey> key;
    // The file's size when it was judged, where it has one (a stream has none): its text is never
    // longer.
    std::optional<std::uint64_t> size;
    // On CRYPTBF_OK with a key: false for an envelope without the signature (an older file),
    // which is opened whole.
    bool signedFile = true;
};

enum class TextWanted { Yes, No };

// Judges the protected file at path by its signature and its first block with password (when
// given), then with the stored keys when keys allows (keys/key_probe.h: without the signature it
// is protected only when the password, or without one what the empty box means, opens it). With
// no password and CRYPTBF_KEYS_PASSWORD only the signature is checked. When no text is wanted,
// nothing past the first block is read (a stream included); a text is wanted only from a file that
// has a size.
FileKey FindFileKey(std::string_view path, const PasswordKey* password, cryptbf_keys keys,
                    TextWanted wanted);

// Opens the protected file at path with password (when given), then with the stored keys when
// keys allows. On CRYPTBF_OK text holds the plain text, if wanted; otherwise it is empty. With no
// password and CRYPTBF_KEYS_PASSWORD only the signature is checked.
OpenOutcome OpenProtected(std::string_view path, const PasswordKey* password, cryptbf_keys keys,
                          TextWanted wanted, std::string& text);

// Seals text under password, or under the window's choice for an empty box (the stored server
// password, else the fallback password) when none is given.
cryptbf_status SealProtected(std::string_view path, std::string_view text,
                             const PasswordKey* password);

} // namespace cryptbf::capi
