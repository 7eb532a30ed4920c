// How the command line names a key in its sentences ("the stored server password").
#pragma once

#include "keys/key_probe.h"

#include <string>

namespace cryptbf::cli {

std::string KeyDescription(KeySource source);

} // namespace cryptbf::cli
