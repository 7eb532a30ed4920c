#include "platform/tick_count.h"

#include <chrono>

namespace cryptbf::platform {

std::uint32_t TickCount() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // Keeping the low 32 bits gives the same wrap-around as the Windows tick counter.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

} // namespace cryptbf::platform
