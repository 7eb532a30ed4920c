#include "platform/standard_streams.h"

#include "platform/secure_wipe.h"

#include <cerrno>
#include <cstdio>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <optional>
#include <string>
#include <strings.h>

namespace cryptbf::platform {

namespace {

// The codeset of the user's locale (LC_ALL, LC_CTYPE, LANG) when it is neither UTF-8 nor the
// C/POSIX locale's ASCII; nullopt when text passes unchanged. Asked of a locale object of its
// own: the process's global locale, and with it strerror's language and strftime's formats,
// stays as it is.
const std::optional<std::string>& ForeignCodeset() {
    static const std::optional<std::string> codeset = []() -> std::optional<std::string> {
        const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        if (user == static_cast<locale_t>(nullptr)) {
            return std::nullopt; // a locale that is not installed: glibc would use C as well
        }
        const std::string name = nl_langinfo_l(CODESET, user);
        freelocale(user);
        // ANSI_X3.4-1968 is glibc's name for the C locale's ASCII; counted as UTF-8, as is
        // common practice, so that a script run with LC_ALL=C keeps its Cyrillic.
        for (const char* passThrough : {"UTF-8", "UTF8", "ANSI_X3.4-1968", "ASCII", ""}) {
            if (strcasecmp(name.c_str(), passThrough) == 0) {
                return std::nullopt;
            }
        }
        return name;
    }();
    return codeset;
}

// from -> to; a sequence iconv cannot convert is copied as its first byte and skipped. The
// output grows by moving to a larger buffer and wiping the former one (the input may be a
// password).
std::string Convert(std::string_view input, const std::string& to, const std::string& from) {
    const iconv_t handle = iconv_open(to.c_str(), from.c_str());
    if (handle == reinterpret_cast<iconv_t>(-1)) {
        return std::string(input); // a codeset iconv does not know: the bytes as they are
    }
    std::string output;
    output.reserve(input.size() * 4 + 16);
    output.resize(output.capacity());
    std::size_t written = 0;
    // iconv's interface takes non-const input pointers but never writes through them.
    auto* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
        char* out = output.data() + written;
        std::size_t outLeft = output.size() - written;
        const std::size_t result = iconv(handle, &in, &inLeft, &out, &outLeft);
        written = output.size() - outLeft;
        if (result != static_cast<std::size_t>(-1)) {
            continue;
        }
        if (errno == E2BIG || outLeft == 0) {
            std::string larger;
            larger.reserve(output.size() * 2);
            larger.assign(output);
            larger.resize(larger.capacity());
            SecureWipe(output);
            output.swap(larger);
            continue;
        }
        // EILSEQ or EINVAL: one byte as it stands, then on.
        output[written++] = *in;
        ++in;
        --inLeft;
    }
    iconv_close(handle);
    output.resize(written);
    return output;
}

} // namespace

void UseBinaryStandardStreams() {}

void WriteText(StandardStream stream, std::string_view utf8) {
    std::FILE* const file = stream == StandardStream::Output ? stdout : stderr;
    const auto& codeset = ForeignCodeset();
    const std::string converted = codeset ? Convert(utf8, *codeset, "UTF-8") : std::string();
    const std::string_view text = codeset ? std::string_view(converted) : utf8;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}

std::string LocaleTextToUtf8(std::string_view bytes) {
    const auto& codeset = ForeignCodeset();
    if (!codeset) {
        std::string text;
        text.reserve(bytes.size());
        text.assign(bytes);
        return text;
    }
    return Convert(bytes, "UTF-8", *codeset);
}

} // namespace cryptbf::platform
