/*
 * Supplies the logger's clock from the platform functions. SystemLogClock hands its callers one
 * shared SystemClock, which asks the platform anew at each call except for the time separator,
 * read once at construction.
 */
#include "log/log_clock.h"

#include "platform/thread_id.h"
#include "platform/tick_count.h"

namespace cryptbf {
namespace {

class SystemClock final : public LogClock {
public:
    // The platform:: prefix matters: without it the name would find this member, which would call
    // itself.
    std::uint32_t TickCount() const override { return platform::TickCount(); }
    platform::LocalDateTime LocalNow() const override { return platform::LocalNow(); }
    std::string ShortDateText(const platform::LocalDateTime& moment) const override {
        return platform::ShortDateText(moment);
    }
    std::size_t WriteShortDate(const platform::LocalDateTime& moment,
                               std::span<char> text) const noexcept override {
        return platform::WriteShortDate(moment, text);
    }
    // The user's locale does not change while the program runs.
    std::string TimeSeparator() const override { return m_timeSeparator; }
    std::uint32_t CurrentThreadId() const override { return platform::CurrentThreadId(); }

private:
    std::string m_timeSeparator = platform::TimeSeparator();
};

} // namespace

std::size_t LogClock::WriteShortDate(const platform::LocalDateTime& moment,
                                     std::span<char> text) const noexcept {
    // Being noexcept, this must catch what ShortDateText may throw; a failure then looks like a
    // date that does not fit.
    try {
        const std::string date = ShortDateText(moment);
        return date.size() <= text.size() ? date.copy(text.data(), date.size()) : 0;
    } catch (...) {
        return 0;
    }
}

std::shared_ptr<const LogClock> SystemLogClock() {
    // Made on the first call; the language makes this initialisation thread-safe.
    static const auto clock = std::make_shared<const SystemClock>();
    return clock;
}

} // namespace cryptbf
