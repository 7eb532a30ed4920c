#include "platform/code_page.h"

#include "iconv_text.h"

#include <stdexcept>
#include <string>

namespace cryptbf::platform {

namespace {

// glibc's iconv knows the Windows code pages as CP<number>; UTF-8 has its own name.
std::string IconvName(std::uint32_t codePage) {
    if (codePage == 65001) {
        return "UTF-8";
    }
    return "CP" + std::to_string(codePage);
}

// A codeset iconv does not know is an error of the build's setting, not of the text.
std::optional<std::string> Convert(std::string_view input, const std::string& to,
                                   const std::string& from) {
    posix::IconvConverter converter(to, from);
    if (!converter.IsOpen()) {
        throw std::runtime_error("Cannot convert between " + from + " and " + to);
    }
    return converter.Convert(input, posix::Unconvertible::Refuse);
}

} // namespace

std::uint32_t SystemCodePage() {
    return 1251;
}

std::optional<std::string> Utf8ToCodePage(std::string_view utf8, std::uint32_t codePage) {
    return Convert(utf8, IconvName(codePage), "UTF-8");
}

std::optional<std::string> CodePageToUtf8(std::string_view bytes, std::uint32_t codePage) {
    return Convert(bytes, "UTF-8", IconvName(codePage));
}

} // namespace cryptbf::platform
