/*
 * Gives callers read-only views of three key constants from SettingValues.h, so no copy is made
 * here.
 */
#include "keys/Settings.h"

#include "SettingValues.h"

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
