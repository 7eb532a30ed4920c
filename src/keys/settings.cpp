#include "keys/settings.h"

#include "setting_values.h"

namespace cryptbf {

std::string_view FallbackPassword() {
    return settings::kFallbackPassword;
}
std::string_view ServerFallbackKey() {
    return settings::kServerFallbackKey;
}
std::string_view TerminalFallbackKey() {
    return settings::kTerminalFallbackKey;
}

} // namespace cryptbf
