#include "platform/local_time.h"

#include <array>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <string_view>

namespace cryptbf::platform {
namespace {

// The user's time conventions from the environment (LC_ALL, LC_TIME, LANG), without touching the
// process-wide locale, which belongs to the program. Made once; kept for the life of the process.
locale_t UserTimeLocale() {
    static const locale_t locale = [] {
        locale_t made = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
        if (made == static_cast<locale_t>(nullptr)) {
            // An environment that names a locale this machine lacks: the portable one.
            made = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
        }
        return made;
    }();
    return locale;
}

std::tm ToTm(const LocalDateTime& moment) {
    std::tm parts{};
    parts.tm_year = moment.year - 1900;
    parts.tm_mon = moment.month - 1;
    parts.tm_mday = moment.day;
    parts.tm_hour = moment.hour;
    parts.tm_min = moment.minute;
    parts.tm_sec = moment.second;
    parts.tm_isdst = -1;
    return parts;
}

} // namespace

LocalDateTime LocalNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm parts{};
    ::localtime_r(&now.tv_sec, &parts);
    LocalDateTime moment;
    moment.year = parts.tm_year + 1900;
    moment.month = parts.tm_mon + 1;
    moment.day = parts.tm_mday;
    moment.hour = parts.tm_hour;
    moment.minute = parts.tm_min;
    moment.second = parts.tm_sec;
    moment.millisecond = static_cast<std::int32_t>(now.tv_nsec / 1'000'000);
    return moment;
}

std::string ShortDateText(const LocalDateTime& moment) {
    const std::tm parts = ToTm(moment);
    std::array<char, 128> text{};
    const std::size_t length =
        ::strftime_l(text.data(), text.size(), "%x", &parts, UserTimeLocale());
    return {text.data(), length};
}

std::size_t WriteShortDate(const LocalDateTime& moment, std::span<char> text) noexcept {
    const std::tm parts = ToTm(moment);
    return ::strftime_l(text.data(), text.size(), "%x", &parts, UserTimeLocale());
}

std::string TimeSeparator() {
    // The locale's time format, e.g. "%H:%M:%S" or "%T": the text after the hours is the separator.
    const std::string_view format = ::nl_langinfo_l(T_FMT, UserTimeLocale());
    for (std::size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%') {
            continue;
        }
        const char conversion = format[i + 1];
        if (conversion == 'T' || conversion == 'R') {
            return ":";
        }
        if (conversion == 'H' || conversion == 'I' || conversion == 'k' || conversion == 'l') {
            const std::size_t start = i + 2;
            const std::size_t end = format.find('%', start);
            const std::string_view separator = format.substr(start, end - start);
            return separator.empty() ? std::string(":") : std::string(separator);
        }
        ++i;
    }
    return ":";
}

} // namespace cryptbf::platform
