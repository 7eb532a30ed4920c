/*
 * Builds a new list in which each pattern's matches stand at the pattern's own position, then puts
 * it in place of the caller's.
 */
#include "cli/wildcard_paths.h"

#include "cli/translation.h"
#include "platform/wildcards.h"

#include <stdexcept>

namespace cryptbf::cli {

WildcardsSeen ExpandWildcards(std::vector<std::string>& paths) {
    WildcardsSeen seen = WildcardsSeen::None;
    std::vector<std::string> expanded;
    expanded.reserve(paths.size());
    for (std::string& path : paths) {
        auto matches = platform::ExpandWildcard(path);
        // No value: the argument goes through unchanged. An empty list is a different case, a
        // pattern without a match.
        if (!matches) {
            expanded.push_back(std::move(path));
            continue;
        }
        if (matches->empty()) {
            throw std::runtime_error(Format(Tr("no file matches {0}"), {path}));
        }
        seen = WildcardsSeen::Some;
        expanded.insert(expanded.end(), std::make_move_iterator(matches->begin()),
                        std::make_move_iterator(matches->end()));
    }
    paths = std::move(expanded);
    return seen;
}

} // namespace cryptbf::cli
