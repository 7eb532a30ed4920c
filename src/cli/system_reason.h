// Why the system refused, in the user's language: the command line's catalog words the common
// reasons of the file system where the system's own text comes in English only (Linux); the rest,
// and every reason on Windows, is the system's text.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace cryptbf::cli {

// code: an errno value on Linux, a GetLastError value on Windows, or one of platform/file_io.h's.
std::string SystemReason(std::int32_t code);

// An error of the standard library (a folder walk's): its errno conditions worded as above.
std::string SystemReason(const std::error_code& error);

} // namespace cryptbf::cli
