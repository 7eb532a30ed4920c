#include "platform/local_time.h"

#include "platform/windows/wide_text.h"

#include <array>
#include <windows.h>

namespace cryptbf::platform {

LocalDateTime LocalNow() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wYear,   now.wMonth,  now.wDay,         now.wHour,
            now.wMinute, now.wSecond, now.wMilliseconds};
}

std::string ShortDateText(const LocalDateTime& moment) {
    SYSTEMTIME date{};
    date.wYear = static_cast<WORD>(moment.year);
    date.wMonth = static_cast<WORD>(moment.month);
    date.wDay = static_cast<WORD>(moment.day);
    std::array<wchar_t, 128> text{};
    const int length = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr,
                                      text.data(), static_cast<int>(text.size()));
    if (length <= 1) {
        return {};
    }
    return windows::Narrow(std::wstring_view(text.data(), static_cast<std::size_t>(length - 1)));
}

std::size_t WriteShortDate(const LocalDateTime& moment, std::span<char> text) noexcept {
    SYSTEMTIME date{};
    date.wYear = static_cast<WORD>(moment.year);
    date.wMonth = static_cast<WORD>(moment.month);
    date.wDay = static_cast<WORD>(moment.day);
    std::array<wchar_t, 128> wide{};
    const int length = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr,
                                      wide.data(), static_cast<int>(wide.size()));
    if (length <= 1) {
        return 0;
    }
    const int written = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length - 1, text.data(),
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
