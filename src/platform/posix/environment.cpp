#include "platform/environment.h"

#include <cstdlib>

namespace cryptbf::platform {

std::optional<std::string> EnvironmentText(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    // Sized once, so that no smaller buffer holding part of the value is freed unwiped.
    std::string text;
    text.reserve(std::char_traits<char>::length(value));
    text.assign(value);
    return text;
}

} // namespace cryptbf::platform
