#include "platform/standard_streams.h"

#include "iconv_text.h"
#include "platform/secure_wipe.h"

#include <cerrno>
#include <cstdio>
#include <langinfo.h>
#include <locale.h>
#include <optional>
#include <string>
#include <strings.h>

namespace cryptbf::platform {

namespace {

// The system error code of the first write to standard output that failed; 0 while none has.
int& FirstOutputError() {
    static int code = 0;
    return code;
}

void NoteOutputResult(std::FILE* file, bool written) {
    if (file == stdout && !written && FirstOutputError() == 0) {
        FirstOutputError() = errno != 0 ? errno : EIO;
    }
}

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

// from -> to; a sequence iconv cannot convert is copied as its first byte and skipped, and a
// codeset it does not know leaves the bytes as they are.
std::string Convert(std::string_view input, const std::string& to, const std::string& from) {
    posix::IconvConverter converter(to, from);
    if (!converter.IsOpen()) {
        return std::string(input);
    }
    return *converter.Convert(input, posix::Unconvertible::CopyAsByte);
}

} // namespace

std::string posix::Utf8ToLocaleText(std::string_view utf8) {
    const auto& codeset = ForeignCodeset();
    return codeset ? Convert(utf8, *codeset, "UTF-8") : std::string(utf8);
}

void UseBinaryStandardStreams() {}

void WriteText(StandardStream stream, std::string_view utf8) {
    std::FILE* const file = stream == StandardStream::Output ? stdout : stderr;
    const auto& codeset = ForeignCodeset();
    std::string converted = codeset ? Convert(utf8, *codeset, "UTF-8") : std::string();
    const std::string_view text = codeset ? std::string_view(converted) : utf8;
    errno = 0;
    const bool written =
        std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    NoteOutputResult(file, written);
    SecureWipe(converted); // `view` writes deciphered text
}

void WriteBytes(std::string_view bytes) {
    errno = 0;
    NoteOutputResult(stdout, std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size());
}

std::string StandardInputPath() {
    return "/dev/stdin";
}

std::string StandardOutputPath() {
    return "/dev/stdout";
}

OutputEnd FinishStandardOutput(std::int32_t& code) {
    errno = 0;
    NoteOutputResult(stdout, std::fflush(stdout) == 0);
    const bool flushed = std::ferror(stdout) == 0;
    if (!flushed || FirstOutputError() != 0) {
        code = FirstOutputError() != 0 ? FirstOutputError() : (errno != 0 ? errno : EIO);
        static_cast<void>(std::fclose(stdout));
        return code == EPIPE ? OutputEnd::ReaderGone : OutputEnd::Failed;
    }
    // The close can bring a late write error (a file system that writes back on close).
    if (std::fclose(stdout) != 0) {
        code = errno != 0 ? errno : EIO;
        return OutputEnd::Failed;
    }
    return OutputEnd::Complete;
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
