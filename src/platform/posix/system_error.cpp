#include "platform/system_error.h"

#include "platform/common/own_error_texts.h"
#include "platform/file_io.h"

#include <array>
#include <clocale>
#include <cstring>
#include <locale.h>
#include <utility>

namespace cryptbf::platform {
namespace {

// strerror_r comes in two forms: the XSI one returns a status and fills the buffer, the GNU one
// returns the text, which may or may not be in the buffer. Overloading picks whichever the C
// library declares.
[[maybe_unused]] const char* MessageOf(int status, const char* buffer) {
    return status == 0 ? buffer : "";
}
[[maybe_unused]] const char* MessageOf(const char* text, const char* /*buffer*/) {
    return text != nullptr ? text : "";
}

bool IsTrailingNoise(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F || c == '.';
}

std::string WithoutTrailingNoise(std::string text) {
    while (!text.empty() && IsTrailingNoise(text.back())) {
        text.pop_back();
    }
    return text;
}

} // namespace

std::string SystemErrorText(std::int32_t code) {
    if (const std::string_view own = OwnErrorText(code); !own.empty()) {
        return std::string(own);
    }
    std::array<char, 256> buffer{};
    return WithoutTrailingNoise(
        MessageOf(::strerror_r(code, buffer.data(), buffer.size()), buffer.data()));
}

std::string SystemErrorTextInEnglish(std::int32_t code) {
    // cryptbf's own codes have their texts in English already.
    if (const std::string_view own = OwnErrorText(code); !own.empty()) {
        return std::string(own);
    }
    // The C locale's messages are the C library's English ones, whatever LC_MESSAGES says.
    const locale_t english = ::newlocale(LC_MESSAGES_MASK, "C", static_cast<locale_t>(nullptr));
    if (english == static_cast<locale_t>(nullptr)) {
        return SystemErrorText(code);
    }
    std::string text = ::strerror_l(code, english);
    ::freelocale(english);
    return WithoutTrailingNoise(std::move(text));
}

std::optional<std::errc> UntranslatedCondition(std::int32_t code) {
    // std::errc's values are errno's own on POSIX systems.
    if (code <= 0 || !OwnErrorText(code).empty()) {
        return std::nullopt;
    }
    return static_cast<std::errc>(code);
}

} // namespace cryptbf::platform
