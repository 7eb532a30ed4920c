// A clock for logger tests: a fixed moment and thread, and a tick counter the test moves.
#pragma once

#include "log/log_clock.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace cryptbf::test {

class FixedClock final : public LogClock {
public:
    std::uint32_t TickCount() const override { return tick.load(); }
    platform::LocalDateTime LocalNow() const override { return {2025, 12, 14, 9, 5, 3, 123}; }
    std::string ShortDateText(const platform::LocalDateTime&) const override {
        return "14.12.2025";
    }
    std::string TimeSeparator() const override { return ":"; }
    std::uint32_t CurrentThreadId() const override { return 4242; }

    void Advance(std::uint32_t ms) { tick += ms; }

    std::atomic<std::uint32_t> tick{1000};
};

} // namespace cryptbf::test
