// set's value, read before the command runs.
#pragma once

#include "cli/command_line.h"

#include <istream>
#include <string>

namespace cryptbf::cli {

// The UTF-8 text of set's value option: one line, without its line end. Throws UsageError when
// the source cannot be read or holds more than one line.
std::string ReadValue(const ValueOption& option, std::istream& standardInput);

} // namespace cryptbf::cli
