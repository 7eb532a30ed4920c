// The operating system's message text for a system error code.
#pragma once

#include <cstdint>
#include <string>

namespace cryptbf::platform {

// The platform's message for code (an errno value on Linux, a GetLastError value on Windows),
// without trailing blanks, line breaks, control characters and full stops, ready to be placed in
// a log line. A code the platform has no text for gives its "Unknown error N" text.
std::string SystemErrorText(std::int32_t code);

} // namespace cryptbf::platform
