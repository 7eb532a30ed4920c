/*
 * Zeroes a buffer with a call that the optimiser may not drop.
 */
#include "platform/secure_wipe.h"

#include <windows.h>

namespace cryptbf::platform {

void SecureWipe(std::span<std::byte> bytes) noexcept {
    if (!bytes.empty()) {
        SecureZeroMemory(bytes.data(), bytes.size());
    }
}

} // namespace cryptbf::platform
