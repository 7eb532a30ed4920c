// The parser's own errors in the command line's words and the user's language: CLI11 writes them
// in English only.
#pragma once

#include <string>

namespace CLI {
class ParseError;
} // namespace CLI

namespace cryptbf::cli {

// The message for "cryptbf: error:"; CLI11's own where its kind or form is not known here.
std::string ParseErrorText(const CLI::ParseError& error);

} // namespace cryptbf::cli
