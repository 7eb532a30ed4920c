// The pieces of the logger's line patterns (internal to the logger): a directive is a "%" and
// everything after it up to and including the first lower-case ASCII letter; what lies between
// gives the alignment ("-"), the minimum width and, after a ".", the maximum length.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cryptbf::detail {

struct StringConversion final {
    bool alignLeft = false;
    std::size_t width = 0;
    std::optional<std::size_t> maxLength;
};

// The position of the letter that ends the directive starting with the "%" at percent, or
// nothing when no lower-case letter follows it.
std::optional<std::size_t> DirectiveLetter(std::string_view pattern, std::size_t percent);

// The conversion of directive (from "%" to its letter), or nothing when what lies between them is
// not an optional "-", an optional width and an optional "." with a maximum length.
std::optional<StringConversion> ParseConversion(std::string_view directive);

// value cut to the maximum length, then padded with blanks to the width (on the left, or on the
// right when aligned left). A value longer than the width and without a maximum is not cut.
std::string FormatString(const StringConversion& conversion, std::string_view value);

// Replaces every occurrence of what in text, matching case exactly, scanning left to right; the
// inserted text is not searched again within this replacement. When the result would be longer
// than maxSize, text is left as it was and the result is false.
bool ReplaceAll(std::string& text, std::string_view what, std::string_view with,
                std::size_t maxSize = std::string::npos);

} // namespace cryptbf::detail
