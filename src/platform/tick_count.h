// A millisecond tick counter that wraps around every 2^32 ms, like the logger's deltas expect.
#pragma once

#include <cstdint>

namespace cryptbf::platform {

// Milliseconds since an arbitrary fixed point (on Windows the system start), modulo 2^32.
// Steady: never moves backwards except by wrapping.
std::uint32_t TickCount();

} // namespace cryptbf::platform
