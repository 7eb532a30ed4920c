// Where the logger takes its time from: the tick counter, the local date and time, the user's way
// of writing them, and the calling thread. Tests put a fixed clock in its place.
#pragma once

#include "platform/local_time.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace cryptbf {

class LogClock {
public:
    virtual ~LogClock() = default;

    // Milliseconds, wrapping around every 2^32.
    virtual std::uint32_t TickCount() const = 0;
    virtual platform::LocalDateTime LocalNow() const = 0;
    virtual std::string ShortDateText(const platform::LocalDateTime& moment) const = 0;
    // The short date written into text without allocating, for a fatal fault's record; the count
    // of bytes, 0 when it does not fit. This default, for clocks of tests, copies ShortDateText.
    virtual std::size_t WriteShortDate(const platform::LocalDateTime& moment,
                                       std::span<char> text) const noexcept;
    virtual std::string TimeSeparator() const = 0;
    virtual std::uint32_t CurrentThreadId() const = 0;
};

// The system's clock, shared by every logger.
std::shared_ptr<const LogClock> SystemLogClock();

} // namespace cryptbf
