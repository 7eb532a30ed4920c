// Sealing a protected file again under a new password.
#pragma once

#include "keys/key_probe.h"

#include <optional>
#include <string>
#include <string_view>

namespace cryptbf {

enum class RekeyStatus {
    Resealed,     // opened with a known key and written under the new password
    AlreadyNew,   // already opens under the new password: left byte for byte as it was
    NotProtected, // no signature: nothing to re-seal (encrypt seals plain files)
    NotOpened,    // no known key opens it
    CutShort,     // damaged: its envelope is not whole blocks; left as it was
    Unreadable,   // errorCode says why
    CannotWrite,  // the file keeps its former content
};

struct RekeyResult {
    RekeyStatus status = RekeyStatus::Unreadable;
    std::optional<KeySource> openedBy; // the key that opened it
    std::int32_t errorCode = 0;
};

// The keys that may open the file are those of the key-choice rule on store, with the new
// password in the given password's place: tried first, so that a file already under it is not
// rewritten. The file is replaced in one step: a failure leaves it as it was, and a change another
// writer makes meanwhile is never undone (the file is judged and sealed again as it is then).
// Throws StoreUnusable (key_choice.h). oldKey: the password the file is sealed under now, when the
// user knows it: tried after the new password and, where that does not open the file, before the
// stored keys.
RekeyResult RekeyProtectedFile(std::string_view path, std::string_view newKey, ITermReg& store,
                               const std::optional<std::string>& oldKey = std::nullopt);

} // namespace cryptbf
