// How the command line words a key for the user in their language ("the stored server password");
// scripts get the fixed names of keys/key_source.h. Each text stays a literal in a Tr call so that
// xgettext finds it.
#pragma once

#include "keys/key_source.h"

#include <string>

namespace cryptbf::cli {

std::string KeyDescription(KeySource source);
// The key in one word ("server"), as set's line names it.
std::string KeyWord(KeySource source);

} // namespace cryptbf::cli
