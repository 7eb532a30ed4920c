// The text of an exception that stops a command or one file of a run, in the user's language: the
// ones the command line can expect carry data that it words itself; any other gives what().
#pragma once

#include <exception>
#include <string>

namespace cryptbf::cli {

std::string ExceptionText(const std::exception& error);

} // namespace cryptbf::cli
