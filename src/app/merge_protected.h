// Merging three versions of a protected INI file, as git's merge driver does: the common
// ancestor, ours and theirs are opened with the keys known here, merged entry by entry
// (ini/ini_merge.h), and the result is sealed into ours, under the key that opened ours. With
// conflicts, the result holds git's conflict markers, sealed as well: no plain text is ever left
// in ours' place.
#pragma once

#include "ini/ini_merge.h"
#include "keys/key_probe.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cryptbf {

enum class FilesMergeStatus {
    Merged,      // ours holds the merged text, sealed
    Conflicts,   // ours holds the merged text with the conflicts marked in it, sealed
    Unreadable,  // failedPath cannot be read (errorCode says why): ours is untouched
    NotOpened,   // no known key opens failedPath: ours is untouched
    CutShort,    // failedPath is protected but cut short (its end is missing): ours is untouched
    CannotWrite, // ours could not be written and keeps its former content
};

struct FilesMergeResult {
    FilesMergeStatus status = FilesMergeStatus::Unreadable;
    std::string failedPath;
    std::int32_t errorCode = 0;
    // Merged, Conflicts: the key ours was sealed under; none when ours (and theirs) were plain
    // and the result is plain too.
    std::optional<KeySource> sealedWith;
    std::vector<ini::MergeConflict> conflicts;
};

// given: the cipher bytes of the given password, tried first on each file; nullopt for none.
// A file without the signature is taken as the plain text it is (git gives an empty ancestor
// for a file added on both sides). Throws StoreUnusable (keys/key_choice.h).
FilesMergeResult MergeProtectedFiles(std::string_view base, std::string_view ours,
                                     std::string_view theirs, ITermReg& store,
                                     std::optional<std::string_view> given);

} // namespace cryptbf
