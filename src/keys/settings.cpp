/*
 * Returns the fallback settings as views of the values in the settings namespace, without copying
 * them.
 */
#include "keys/settings.h"

#include "setting_values.h"

namespace cryptbf {

std::string_view FallbackPassword() {
    return settings::FallbackPasswordValue;
}
std::string_view ServerFallbackKey() {
    return settings::ServerFallbackKeyValue;
}
std::string_view TerminalFallbackKey() {
    return settings::TerminalFallbackKeyValue;
}

} // namespace cryptbf
