/*
 * Finds, reads and applies the directives of a line pattern. DirectiveLetter gives a directive's
 * end, ParseConversion turns the text before it into a StringConversion, FormatString lays a value
 * out by that, and ReplaceAll puts the result into the line. No state is kept between calls. The
 * first two also run while a fatal fault is recorded, so they must not allocate.
 */
#include "line_pattern.h"

namespace cryptbf::detail {
namespace {

// Patterns come from configuration; a width beyond this is a mistake, not a layout.
constexpr std::size_t MaxWidth = 4096;

bool IsLowerAsciiLetter(char c) {
    return c >= 'a' && c <= 'z';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the decimal number at the front of text, removing it; nothing when there are no digits or
// the number is too large.
std::optional<std::size_t> TakeNumber(std::string_view& text) {
    std::size_t digits = 0;
    std::size_t value = 0;
    while (digits < text.size() && IsDigit(text[digits])) {
        value = value * 10 + static_cast<std::size_t>(text[digits] - '0');
        // Checked after each digit, so value cannot overflow however long the number is: "4097" is
        // refused at its last digit, with text left as it was.
        if (value > MaxWidth) {
            return std::nullopt;
        }
        ++digits;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    text.remove_prefix(digits);
    return value;
}

} // namespace

std::optional<std::size_t> DirectiveLetter(std::string_view pattern, std::size_t percent) {
    for (std::size_t i = percent + 1; i < pattern.size(); ++i) {
        if (IsLowerAsciiLetter(pattern[i])) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<StringConversion> ParseConversion(std::string_view directive) {
    if (directive.size() < 2 || directive.front() != '%') {
        return std::nullopt;
    }
    // The size check above keeps size() - 2 from wrapping; "%-8.3s" leaves "-8.3".
    std::string_view middle = directive.substr(1, directive.size() - 2);
    StringConversion conversion;
    if (!middle.empty() && middle.front() == '-') {
        conversion.alignLeft = true;
        middle.remove_prefix(1);
    }
    if (!middle.empty() && IsDigit(middle.front())) {
        const auto width = TakeNumber(middle);
        if (!width) {
            return std::nullopt;
        }
        conversion.width = *width;
    }
    if (!middle.empty() && middle.front() == '.') {
        middle.remove_prefix(1);
        conversion.maxLength = TakeNumber(middle);
        if (!conversion.maxLength) {
            return std::nullopt;
        }
    }
    // Anything left over refuses the directive: "100% done" yields "% d", whose blank ends up
    // here.
    if (!middle.empty()) {
        return std::nullopt;
    }
    return conversion;
}

std::string FormatString(const StringConversion& conversion, std::string_view value) {
    // Cutting comes before padding, and both count bytes: "abcdef" with width 5 and maximum 3
    // gives two blanks and "abc".
    if (conversion.maxLength && value.size() > *conversion.maxLength) {
        value = value.substr(0, *conversion.maxLength);
    }
    if (value.size() >= conversion.width) {
        return std::string(value);
    }
    const std::string fill(conversion.width - value.size(), ' ');
    return conversion.alignLeft ? std::string(value) + fill : fill + std::string(value);
}

bool ReplaceAll(std::string& text, std::string_view what, std::string_view with,
                std::size_t maxSize) {
    // An empty what would be found again without from moving on, so the loop might not end.
    if (what.empty()) {
        return true;
    }
    std::string result;
    std::size_t from = 0;
    for (std::size_t found = text.find(what); found != std::string::npos;
         found = text.find(what, from)) {
        if (result.size() + (found - from) + with.size() > maxSize) {
            return false;
        }
        result.append(text, from, found - from);
        result.append(with);
        from = found + what.size();
    }
    // A match moves from past at least one character, so 0 means there was none.
    if (from == 0) {
        return true;
    }
    if (result.size() + (text.size() - from) > maxSize) {
        return false;
    }
    result.append(text, from, std::string::npos);
    text = std::move(result);
    return true;
}

} // namespace cryptbf::detail
