/*
 * Builds the user's language list from the locale environment variables, LANGUAGE's entries first,
 * and finds the running executable's folder through /proc.
 */
#include "platform/user_language.h"

#include "platform/common/language_names.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace cryptbf::platform {

namespace {

// An unset variable reads as empty, so callers fall through both alike.
std::string_view Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string_view(value) : std::string_view{};
}

} // namespace

std::vector<std::string> UserLanguages() {
    std::string_view locale = Variable("LC_ALL");
    if (locale.empty()) {
        locale = Variable("LC_MESSAGES");
    }
    if (locale.empty()) {
        locale = Variable("LANG");
    }
    std::vector<std::string> names;
    AppendLanguageNames(locale, names);
    if (names.empty()) {
        return names; // the C locale: the program's own texts, whatever LANGUAGE says
    }
    std::vector<std::string> preferred;
    std::string_view list = Variable("LANGUAGE");
    // One entry per pass: "de:fr" passes on "de", then "fr"; without a colon, substr takes the
    // whole rest and the loop ends.
    while (!list.empty()) {
        const auto colon = list.find(':');
        AppendLanguageNames(list.substr(0, colon), preferred);
        list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
    }
    // The locale's own names follow as fallbacks, skipping those LANGUAGE already gave.
    for (auto& name : names) {
        if (std::find(preferred.begin(), preferred.end(), name) == preferred.end()) {
            preferred.push_back(std::move(name));
        }
    }
    return preferred;
}

std::string ProgramFolder() {
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    // readlink cuts a long path silently, so a completely filled buffer counts as failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        return {};
    }
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/'));
}

} // namespace cryptbf::platform
