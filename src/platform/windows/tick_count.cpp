#include "platform/tick_count.h"

#include <windows.h>

namespace cryptbf::platform {

std::uint32_t TickCount() {
    // GetTickCount64 cut to 32 bits is GetTickCount, without the deprecation warning.
    return static_cast<std::uint32_t>(GetTickCount64());
}

} // namespace cryptbf::platform
