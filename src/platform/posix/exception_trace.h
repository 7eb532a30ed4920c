// The stack trace kept for each thread's most recent announced exception (internal to the
// exception tracking).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cryptbf::platform::detail {

// Stores the calling thread's stack, without the innermost `skip` frames of its callers, as the
// thread's last exception trace. Allocates nothing and is safe in a signal handler.
void CaptureThreadTrace(std::size_t skip) noexcept;

// Forgets the calling thread's last exception trace.
void ClearThreadTrace() noexcept;

// The calling thread's last exception trace, one line per frame.
std::vector<std::string> FormatThreadTrace();

} // namespace cryptbf::platform::detail
