// The constant initial tables of the cipher (internal to the cipher library).
#pragma once

#include <array>
#include <cstdint>

namespace cryptbf::detail {

extern const std::array<std::uint32_t, 18> InitialP;
extern const std::array<std::array<std::uint32_t, 256>, 4> InitialS;

} // namespace cryptbf::detail
