// New GUIDs from the platform's generator.
#pragma once

#include <array>
#include <cstdint>

namespace cryptbf::platform {

// A GUID's 16 bytes in its storage layout: the first three fields (32, 16 and 16 bits) in
// little-endian order, then the remaining eight bytes.
using GuidBytes = std::array<std::uint8_t, 16>;

// A new random GUID (version 4). Throws std::runtime_error when the generator fails.
GuidBytes NewGuid();

} // namespace cryptbf::platform
