#include "platform/secure_wipe.h"

#include <string.h>

namespace cryptbf::platform {

void SecureWipe(std::span<std::byte> bytes) noexcept {
    if (!bytes.empty()) {
        explicit_bzero(bytes.data(), bytes.size());
    }
}

void SecureWipe(std::string& text) noexcept {
    // Growing to the capacity never reallocates, and it makes the spare bytes (which may still
    // hold an earlier, longer content) part of the range that is wiped.
    text.resize(text.capacity());
    SecureWipe(std::as_writable_bytes(std::span(text)));
    text.clear();
}

} // namespace cryptbf::platform
