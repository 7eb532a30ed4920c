#include "platform/environment.h"

#include "platform/secure_wipe.h"

#include <cstdlib>
#include <cstring>
#include <span>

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

void RemoveFromEnvironment(std::string_view name) noexcept {
    try {
        const std::string variable(name);
        if (char* value = std::getenv(variable.c_str())) {
            SecureWipe(std::as_writable_bytes(std::span(value, std::strlen(value))));
        }
        ::unsetenv(variable.c_str());
    } catch (...) {
        // Only the name's copy can fail to be made; nothing was changed.
    }
}

} // namespace cryptbf::platform
