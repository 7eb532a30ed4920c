// The registry's 38-character text form of a GUID, the form of the terminal password.
#pragma once

#include "platform/guid.h"

#include <string>

namespace cryptbf {

inline constexpr std::size_t GuidTextLength = 38;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in capital hexadecimal: the first three fields as
// numbers (most significant digit first, so their little-endian bytes come out reversed), the
// last eight bytes in storage order.
std::string GuidText(const platform::GuidBytes& guid);

} // namespace cryptbf
