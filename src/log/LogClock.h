// Where the logger takes its time from: the tick counter, the local date and time, the user's way
// of writing them, and the calling thread. Tests put a fixed clock in its place.
#pragma once

#include "platform/local_time.h"

#include <cstdint>
#include <memory>
#include <string>

namespace cryptbf {

class LogClock {
public:
    virtual ~LogClock() = default;

    // Milliseconds, wrapping around every 2^32.
    virtual std::uint32_t TickCount() const = 0;
    virtual platform::LocalDateTime LocalNow() const = 0;
    virtual std::string ShortDateText(const platform::LocalDateTime& moment) const = 0;
    virtual std::string TimeSeparator() const = 0;
    virtual std::uint32_t CurrentThreadId() const = 0;
};

// The system's clock, shared by every logger.
std::shared_ptr<const LogClock> SystemLogClock();

} // namespace cryptbf
