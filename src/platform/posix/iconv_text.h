// Internal to the POSIX platform: text conversion through iconv, for passwords (code_page.cpp) and
// for the terminal's text (standard_streams.cpp). Every buffer it lets go is wiped first, as the
// text may be a password or a deciphered file.
#pragma once

#include <iconv.h>
#include <optional>
#include <string>
#include <string_view>

namespace cryptbf::platform::posix {

// What to do with a sequence the conversion cannot take (not valid in the source codeset, or
// without a counterpart in the target one).
enum class Unconvertible {
    Refuse,    // the whole conversion fails
    CopyAsByte // its first byte goes through as it stands, and the conversion goes on
};

class IconvConverter final {
public:
    // Opens a conversion from one codeset to another, named as glibc's iconv names them.
    IconvConverter(const std::string& to, const std::string& from);
    ~IconvConverter();
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    // False when iconv does not know one of the codesets.
    bool IsOpen() const noexcept;
    // The converted text; nullopt when a sequence is refused.
    std::optional<std::string> Convert(std::string_view input, Unconvertible policy);

private:
    iconv_t m_handle;
};

// UTF-8 text in the codeset of the user's locale, as WriteText writes it to the standard streams
// (standard_streams.cpp): for text written to the terminal some other way, such as a prompt.
std::string Utf8ToLocaleText(std::string_view utf8);

} // namespace cryptbf::platform::posix
