// The stack trace kept for each thread's most recent announced exception (internal to the
// exception tracking).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cryptbf::platform::detail {

// Stores the calling thread's stack, without the innermost `skip` frames of its callers, as the
// thread's last exception trace. Allocates nothing and is safe in a signal handler.
void CaptureThreadTrace(std::size_t skip) noexcept;

// Forgets the calling thread's last exception trace.
void ClearThreadTrace() noexcept;

// The calling thread's last exception trace, as return addresses.
std::vector<std::uintptr_t> ThreadTraceFrames();

// One frame, given by its return address: "module+0xOFFSET", and when named is set the function
// and offset in it and "(file:line)" where the debug information tells them.
std::string FormatFrame(std::uintptr_t returnAddress, bool named);

// Takes the list of the modules loaded now, against which WriteFaultTrace judges addresses.
// Called when the tracking starts.
void KeepModuleList() noexcept;

// The calling thread's last exception trace as module and offset, one frame per line ending in
// CR LF, into text. Allocates nothing, takes no lock, safe in a signal handler.
std::size_t WriteFaultTrace(std::span<char> text) noexcept;

} // namespace cryptbf::platform::detail
