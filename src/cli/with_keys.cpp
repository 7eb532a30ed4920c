#include "cli/with_keys.h"

#include "app/password_text.h"

namespace cryptbf::cli {

// The cipher bytes of the password option; nullopt without one.
std::optional<std::string> CipherBytes(const std::optional<std::string>& password) {
    if (!password) {
        return std::nullopt;
    }
    return PasswordBytes(*password);
}

} // namespace cryptbf::cli
