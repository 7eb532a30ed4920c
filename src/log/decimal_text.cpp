#include "log/decimal_text.h"

#include <array>
#include <charconv>
#include <limits>

namespace cryptbf {

std::string Int64ToText(std::int64_t value) {
    // Sign and the 19 digits of the widest value.
    std::array<char, std::numeric_limits<std::int64_t>::digits10 + 2> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return {text.data(), result.ptr};
}

} // namespace cryptbf
