#include "platform/case_compare.h"

namespace cryptbf::platform {
namespace {

constexpr char FoldAsciiLetter(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string FileNameKey(std::string_view name) {
    return std::string(name);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    // Also keeps b[i] in range below.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAsciiLetter(a[i]) != FoldAsciiLetter(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace cryptbf::platform
