#include "iconv_text.h"

#include "platform/secure_wipe.h"

#include <algorithm>
#include <cerrno>

namespace cryptbf::platform::posix {
namespace {

const iconv_t Invalid = reinterpret_cast<iconv_t>(-1);

// Moves output into a buffer twice as large; the former one is wiped rather than freed as it is.
void Grow(std::string& output, std::size_t written) {
    std::string larger(output.size() * 2, '\0');
    std::copy_n(output.data(), written, larger.data());
    SecureWipe(output);
    output.swap(larger);
}

} // namespace

IconvConverter::IconvConverter(const std::string& to, const std::string& from)
    : m_handle(iconv_open(to.c_str(), from.c_str())) {}

IconvConverter::~IconvConverter() {
    if (IsOpen()) {
        iconv_close(m_handle);
    }
}

bool IconvConverter::IsOpen() const noexcept {
    return m_handle != Invalid;
}

// Without //TRANSLIT or //IGNORE glibc stops with EILSEQ (or EINVAL for an incomplete sequence
// at the end) at the first sequence it cannot convert; the policy decides what then.
std::optional<std::string> IconvConverter::Convert(std::string_view input, Unconvertible policy) {
    std::string output(input.size() * 4 + 16, '\0');
    std::size_t written = 0;
    // iconv's interface takes non-const input pointers but never writes through them.
    auto* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
        char* out = output.data() + written;
        std::size_t outLeft = output.size() - written;
        const std::size_t result = iconv(m_handle, &in, &inLeft, &out, &outLeft);
        written = output.size() - outLeft;
        if (result != static_cast<std::size_t>(-1)) {
            continue;
        }
        if (errno == E2BIG || outLeft == 0) {
            Grow(output, written);
            continue;
        }
        if (policy == Unconvertible::Refuse) {
            SecureWipe(output); // what was converted so far may be part of a password
            return std::nullopt;
        }
        output[written++] = *in;
        ++in;
        --inLeft;
    }
    output.resize(written);
    return output;
}

} // namespace cryptbf::platform::posix
