#include "platform/wildcards.h"

namespace cryptbf::platform {

std::optional<std::vector<std::string>> ExpandWildcard(std::string_view /*pattern*/) {
    // The shell has expanded what was meant to be expanded; a '*' that reaches the program was
    // quoted, and names a file.
    return std::nullopt;
}

} // namespace cryptbf::platform
