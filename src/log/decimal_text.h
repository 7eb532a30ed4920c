// Small text helpers shared by the logger and its users.
#pragma once

#include <cstdint>
#include <string>

namespace cryptbf {

// The decimal text of value: "-" for a negative value, then the digits; no fill, no grouping,
// no leading zeros ("0" for zero).
std::string Int64ToText(std::int64_t value);

} // namespace cryptbf
