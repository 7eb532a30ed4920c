/*
 * Reduces a locale name to its full form and then its bare language, adding each at the end of the
 * caller's list, so names already there keep their place.
 */
#include "platform/common/language_names.h"

#include <algorithm>

namespace cryptbf::platform {

namespace {

void AppendOnce(std::string name, std::vector<std::string>& names) {
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(std::move(name));
    }
}

} // namespace

void AppendLanguageNames(std::string_view locale, std::vector<std::string>& names) {
    const std::string_view language = locale.substr(0, locale.find_first_of(".@"));
    if (language.empty() || language == "C" || language == "POSIX") {
        return;
    }
    AppendOnce(std::string(language), names);
    // Without a region, as in "ru", both cuts agree and AppendOnce drops the second.
    AppendOnce(std::string(language.substr(0, language.find_first_of("_-"))), names);
}

} // namespace cryptbf::platform
