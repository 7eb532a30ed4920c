#include "cipher/wiping_string.h"

#include "platform/secure_wipe.h"

#include <functional>
#include <span>

namespace cryptbf::detail {

bool PointsInto(std::string_view view, const std::string& text) noexcept {
    // std::less gives a total order over pointers into unrelated objects as well.
    const std::less<const char*> before;
    const char* begin = text.data();
    const char* end = begin + text.capacity();
    return !view.empty() && !before(view.data(), begin) && before(view.data(), end + 1);
}

void ReplaceWiping(std::string& out, std::string& fresh) noexcept {
    out.swap(fresh);
    platform::SecureWipe(fresh);
}

void ResizeWiping(std::string& text, std::size_t size) {
    if (size > text.capacity()) {
        // Growing reallocates: wipe the old buffer before it is freed.
        platform::SecureWipe(text);
    } else if (size < text.size()) {
        platform::SecureWipe(std::as_writable_bytes(std::span(text)).subspan(size));
    }
    text.resize(size);
}

} // namespace cryptbf::detail
