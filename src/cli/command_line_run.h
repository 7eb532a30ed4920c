// The whole run of the command line, from its arguments to its exit status: what main does,
// over any streams (tests run it in their own process this way).
#pragma once

#include <istream>
#include <ostream>
#include <span>

namespace cryptbf::cli {

// Exit status: 0 done, 1 the command failed, 2 wrong usage or bad input, 130 interrupted.
// Logging must have been started by the caller. out and err take the program's UTF-8 lines;
// bytes takes output that is not the program's text and must arrive byte for byte (view's plain
// text, and the JSON of check, which is UTF-8 whatever the locale). The second form writes both
// to out.
int RunCommandLine(std::span<const char* const> arguments, std::istream& in, std::ostream& out,
                   std::ostream& bytes, std::ostream& err);
int RunCommandLine(std::span<const char* const> arguments, std::istream& in, std::ostream& out,
                   std::ostream& err);

} // namespace cryptbf::cli
