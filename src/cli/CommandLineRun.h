// The whole run of the command line, from its arguments to its exit status: what main does,
// over any streams (tests run it in their own process this way).
#pragma once

#include <istream>
#include <ostream>
#include <span>

namespace cryptbf::cli {

// Exit status: 0 done, 1 the command failed, 2 wrong usage or bad input, 130 interrupted.
// Logging must have been started by the caller.
int RunCommandLine(std::span<const char* const> arguments, std::istream& in, std::ostream& out,
                   std::ostream& err);

} // namespace cryptbf::cli
