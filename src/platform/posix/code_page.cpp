#include "platform/code_page.h"

#include "platform/secure_wipe.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>
#include <string>
#include <utility>

namespace cryptbf::platform {

namespace {

// glibc's iconv knows the Windows code pages as CP<number>; UTF-8 has its own name.
std::string IconvName(std::uint32_t codePage) {
    if (codePage == 65001) {
        return "UTF-8";
    }
    return "CP" + std::to_string(codePage);
}

class Converter final {
public:
    Converter(const std::string& to, const std::string& from)
        : m_handle(iconv_open(to.c_str(), from.c_str())) {
        if (m_handle == Invalid()) {
            throw std::runtime_error("Cannot convert between " + from + " and " + to);
        }
    }
    ~Converter() { iconv_close(m_handle); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Without //TRANSLIT or //IGNORE glibc stops with EILSEQ at the first character it cannot
    // convert, which is exactly the refusal we want.
    std::optional<std::string> Convert(std::string_view input) {
        std::string output(input.size() * 4 + 4, '\0');
        // iconv's interface takes non-const input pointers but never writes through them.
        auto* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        std::size_t written = 0;
        while (inLeft > 0) {
            char* out = output.data() + written;
            std::size_t outLeft = output.size() - written;
            const std::size_t result = iconv(m_handle, &in, &inLeft, &out, &outLeft);
            written = output.size() - outLeft;
            if (result != static_cast<std::size_t>(-1)) {
                continue;
            }
            if (errno == E2BIG) {
                // Grown into a new buffer: the old one, which may hold part of a password, is
                // wiped rather than freed as it is.
                std::string larger(output.size() * 2, '\0');
                std::copy_n(output.data(), written, larger.data());
                SecureWipe(output);
                output.swap(larger);
                continue;
            }
            // EILSEQ or an incomplete sequence at the end (EINVAL). What was converted so far
            // may be part of a password.
            SecureWipe(output);
            return std::nullopt;
        }
        output.resize(written);
        return output;
    }

private:
    static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }

    iconv_t m_handle;
};

} // namespace

std::uint32_t SystemCodePage() {
    return 1251;
}

std::optional<std::string> Utf8ToCodePage(std::string_view utf8, std::uint32_t codePage) {
    return Converter(IconvName(codePage), "UTF-8").Convert(utf8);
}

std::optional<std::string> CodePageToUtf8(std::string_view bytes, std::uint32_t codePage) {
    return Converter("UTF-8", IconvName(codePage)).Convert(bytes);
}

} // namespace cryptbf::platform
