/*
 * Takes the local clock and the user's regional date and time formats from Windows, and gives the
 * texts out as UTF-8. Both date functions share one helper that formats into a buffer on their own
 * stack; one returns a string, the other fills the caller's memory. A failed format call raises no
 * error: the date comes back empty or with length 0, and the separator falls back to a colon.
 */
#include "platform/local_time.h"

#include "platform/windows/wide_text.h"

#include <array>
#include <string_view>
#include <windows.h>

namespace cryptbf::platform {

LocalDateTime LocalNow() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wYear,   now.wMonth,  now.wDay,         now.wHour,
            now.wMinute, now.wSecond, now.wMilliseconds};
}

namespace {

// Room for any short date the system writes.
using WideDateBuffer = std::array<wchar_t, 128>;

// The user's short date of moment, written into buffer, without the terminating NUL; empty when
// the system gives none.
std::wstring_view WideShortDate(const LocalDateTime& moment, WideDateBuffer& buffer) noexcept {
    SYSTEMTIME date{};
    date.wYear = static_cast<WORD>(moment.year);
    date.wMonth = static_cast<WORD>(moment.month);
    date.wDay = static_cast<WORD>(moment.day);
    const int length = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr,
                                      buffer.data(), static_cast<int>(buffer.size()));
    // The length counts the terminating NUL: "1/2/2024" gives 9 and a view of 8 characters, while
    // 0 means failure.
    return length > 1 ? std::wstring_view(buffer.data(), static_cast<std::size_t>(length - 1))
                      : std::wstring_view();
}

} // namespace

std::string ShortDateText(const LocalDateTime& moment) {
    // The view returned points into this buffer, which must outlive it.
    WideDateBuffer buffer{};
    return windows::Narrow(WideShortDate(moment, buffer));
}

std::size_t WriteShortDate(const LocalDateTime& moment, std::span<char> text) noexcept {
    WideDateBuffer buffer{};
    const std::wstring_view wide = WideShortDate(moment, buffer);
    if (wide.empty()) {
        return 0;
    }
    // The explicit source length keeps a NUL out of the output and the count.
    const int written =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                            static_cast<int>(text.size()), nullptr, nullptr);
    return written > 0 ? static_cast<std::size_t>(written) : 0;
}

std::string TimeSeparator() {
    std::array<wchar_t, 8> text{};
    const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, text.data(),
                                      static_cast<int>(text.size()));
    if (length <= 1) {
        return ":";
    }
    return windows::Narrow(std::wstring_view(text.data(), static_cast<std::size_t>(length - 1)));
}

} // namespace cryptbf::platform
