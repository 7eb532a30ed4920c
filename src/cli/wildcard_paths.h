// The file arguments of the commands that take many files, with each wildcard argument replaced by
// the files it stands for, as Windows programs do themselves (see platform/wildcards.h).
#pragma once

#include <string>
#include <vector>

namespace cryptbf::cli {

enum class WildcardsSeen { None, Some };

// Expands paths in place, in order. Throws std::runtime_error naming a pattern that matches
// nothing: run with nothing in its place, a command would do less than asked without a word.
WildcardsSeen ExpandWildcards(std::vector<std::string>& paths);

} // namespace cryptbf::cli
