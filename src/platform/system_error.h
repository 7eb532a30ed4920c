// The operating system's message text for a system error code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace cryptbf::platform {

// The platform's message for code (an errno value on Linux, a GetLastError value on Windows),
// without trailing blanks, line breaks, control characters and full stops, ready to be placed in
// a log line. A code the platform has no text for gives its "Unknown error N" text.
std::string SystemErrorText(std::int32_t code);

// The same in English whatever the user's language, for what scripts read (check --json) and for
// the library's English reasons. Windows: the system's English text where the system holds it,
// else the program's own for the common codes, else "Windows error N".
std::string SystemErrorTextInEnglish(std::int32_t code);

// The English text of one of the program's own codes (file_io.h: FileChangedWhileRead,
// NotAFileToRead, FileChangedSinceRead, FileHeldByAnotherWriter), for a front end to word in its
// language (the command line's catalog has them, see reason_words.h); empty for any other code.
// SystemErrorText gives it for them.
std::string_view ProgramCodeText(std::int32_t code);

// The portable condition of code where the platform's text for it comes in one language only (the
// C library's on Linux speaks English), so that a caller may word it itself; nullopt where the
// platform's text follows the user's display language already (Windows).
std::optional<std::errc> UntranslatedCondition(std::int32_t code);

} // namespace cryptbf::platform
