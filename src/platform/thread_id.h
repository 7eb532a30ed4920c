// The operating system's identifier of the calling thread.
#pragma once

#include <cstdint>

namespace cryptbf::platform {

// The identifier that the system's own tools show for the calling thread (gettid on Linux,
// GetCurrentThreadId on Windows).
std::uint32_t CurrentThreadId();

} // namespace cryptbf::platform
