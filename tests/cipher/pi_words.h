// The fractional part of pi in hexadecimal, computed here from scratch so that the cipher's
// constant tables are checked against something other than a copy of themselves.
#pragma once

#include <cstdint>
#include <vector>

namespace cryptbf::test {

// The first count 32-bit words of the fractional part of pi (the first is 0x243F6A88).
std::vector<std::uint32_t> PiFractionWords(std::size_t count);

} // namespace cryptbf::test
