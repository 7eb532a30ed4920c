// The stack trace kept for each thread's most recent announced exception (internal to the
// exception tracking on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>
#include <windows.h>

namespace cryptbf::platform::windows {

// Loads the symbol handler once, before the first exception needs it.
void PrepareSymbols();

// Stores the stack from the frame of context outwards, without its innermost `skip` frames, as
// the calling thread's last exception trace. Allocates nothing.
void CaptureThreadTrace(const CONTEXT& context, std::size_t skip) noexcept;

// The calling thread's last exception trace, as the frames' addresses.
std::vector<std::uintptr_t> ThreadTraceFrames();

// One line per frame: "module+0xOFFSET", and when named is set the function and the offset in it
// and "(file:line)" where the symbol handler knows them.
std::vector<std::string> FormatFrames(const std::vector<std::uintptr_t>& frames, bool named);

// The same trace as module and offset only, one frame per line ending in CR LF, into text; takes
// no heap memory (for a fault, which may have happened inside the heap).
std::size_t WriteFaultTrace(std::span<char> text) noexcept;

} // namespace cryptbf::platform::windows
