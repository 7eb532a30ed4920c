/*
 * Converts passwords between UTF-8 text and code-page bytes, both ways through the page
 * PasswordCodePage picks. Failure differs by direction: text that does not convert throws, while
 * stored bytes that do not convert come back as nullopt for the caller to handle.
 */
#include "app/password_text.h"

#include "platform/code_page.h"

#include <string>
#include <utility>

namespace cryptbf {

std::uint32_t PasswordCodePage() {
    // 0 (the cache variable's default) leaves the choice to the platform.
    constexpr std::uint32_t configured = CRYPTBF_PASSWORD_CODE_PAGE;
    return configured != 0 ? configured : platform::SystemCodePage();
}

PasswordCodePageError::PasswordCodePageError(std::uint32_t codePage)
    : std::runtime_error("The password holds characters that code page " +
                         std::to_string(codePage) + " cannot hold; use other characters"),
      m_codePage(codePage) {}

std::string PasswordBytes(std::string_view text) {
    // Kept in a local so that the exception names the page this conversion used.
    const std::uint32_t codePage = PasswordCodePage();
    auto bytes = platform::Utf8ToCodePage(text, codePage);
    if (!bytes) {
        throw PasswordCodePageError(codePage);
    }
    return std::move(*bytes);
}

std::optional<std::string> PasswordText(std::string_view bytes) {
    return platform::CodePageToUtf8(bytes, PasswordCodePage());
}

} // namespace cryptbf
