// Shared by both systems' error texts: the codes of cryptbf's own (platform/file_io.h) that no
// system knows, with their English texts, the same in every language the system speaks. Marked for
// the command line's catalog, which words them in the user's language (ProgramCodeText in
// platform/system_error.h hands them out of platform/).
#pragma once

#include "platform/file_io.h"
#include "platform/reason_words.h"

#include <cstdint>
#include <string_view>

namespace cryptbf::platform {

// The text of one of cryptbf's own codes; empty for a code of the system's.
inline std::string_view OwnErrorText(std::int32_t code) {
    switch (code) {
    case FileChangedWhileRead:
        return CatalogText("The file changed while it was read");
    case NotAFileToRead:
        return CatalogText("Not a file but a device or a pipe");
    case FileChangedSinceRead:
        return CatalogText("The file was changed by another writer since it was read");
    case FileHeldByAnotherWriter:
        return CatalogText("Another writer of the file did not let go of it");
    default:
        return {};
    }
}

} // namespace cryptbf::platform
