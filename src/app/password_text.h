// Passwords between the user (UTF-8 text) and the cipher (bytes in the password code page).
//
// Earlier installations keyed the cipher with the legacy bytes of each password and stored those
// bytes, so a password must become the same bytes here whatever the platform's own encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cryptbf {

// The setting PasswordCodePage: the build's CRYPTBF_PASSWORD_CODE_PAGE when it names one, else
// the system's legacy code page (the ANSI code page on Windows, 1251 elsewhere).
std::uint32_t PasswordCodePage();

// A password the code page cannot hold. Refused rather than stored or used with substitutes,
// which would seal files under a key the user never typed.
class PasswordCodePageError final : public std::runtime_error {
public:
    explicit PasswordCodePageError(std::uint32_t codePage);
    std::uint32_t CodePage() const noexcept { return m_codePage; }

private:
    std::uint32_t m_codePage;
};

// The cipher's bytes of a password typed as UTF-8 text; throws PasswordCodePageError.
std::string PasswordBytes(std::string_view text);

// The UTF-8 text of stored password bytes; nullopt when they are not text in the code page.
std::optional<std::string> PasswordText(std::string_view bytes);

} // namespace cryptbf
