// Wiping of secrets (passwords, keys, plaintext) in a way the compiler may not optimise away, as a
// plain memset before a buffer is freed can be.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace cryptbf::platform {

// Overwrites every byte with zero.
void SecureWipe(std::span<std::byte> bytes) noexcept;

// Overwrites the whole buffer of the string, its spare capacity included, and leaves it empty.
void SecureWipe(std::string& text) noexcept;

} // namespace cryptbf::platform
