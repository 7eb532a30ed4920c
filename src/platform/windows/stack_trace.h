// The stack trace kept for each thread's most recent announced exception (internal to the
// exception tracking on Windows).
#pragma once

#include <cstddef>
#include <string>
#include <vector>
#include <windows.h>

namespace cryptbf::platform::windows {

// Loads the symbol handler once, before the first exception needs it.
void PrepareSymbols();

// Stores the stack from the frame of context outwards, without its innermost `skip` frames, as
// the calling thread's last exception trace. Allocates nothing.
void CaptureThreadTrace(const CONTEXT& context, std::size_t skip) noexcept;

// The calling thread's last exception trace, one line per frame: "module+0xOFFSET", then the
// function and the offset in it and "(file:line)" where the symbol handler knows them.
std::vector<std::string> FormatThreadTrace();

} // namespace cryptbf::platform::windows
