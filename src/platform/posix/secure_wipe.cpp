/*
 * Zeroes the bytes with explicit_bzero, which the compiler may not drop as a dead store.
 */
#include "platform/secure_wipe.h"

#include <string.h>

namespace cryptbf::platform {

void SecureWipe(std::span<std::byte> bytes) noexcept {
    if (!bytes.empty()) {
        explicit_bzero(bytes.data(), bytes.size());
    }
}

} // namespace cryptbf::platform
