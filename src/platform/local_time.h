// Local date and time with milliseconds, and the user's way of writing them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace cryptbf::platform {

struct LocalDateTime final {
    std::int32_t year = 0;
    std::int32_t month = 0; // 1..12
    std::int32_t day = 0;   // 1..31
    std::int32_t hour = 0;  // 0..23
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t millisecond = 0;

    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// The local date and time now.
LocalDateTime LocalNow();

// The date of moment in the user's short date format (the user's locale: "14.12.2025" in a
// Russian one), as UTF-8.
std::string ShortDateText(const LocalDateTime& moment);
// The same written into text, allocating nothing once ShortDateText has been called (for a fatal
// fault's record): the count of bytes, 0 when it does not fit.
std::size_t WriteShortDate(const LocalDateTime& moment, std::span<char> text) noexcept;

// The user's separator between hours, minutes and seconds (":" in most locales).
std::string TimeSeparator();

} // namespace cryptbf::platform
