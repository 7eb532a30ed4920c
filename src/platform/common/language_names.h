// The catalog folder names a locale or language name stands for: "ru_RU.UTF-8" gives "ru_RU" and
// "ru". Shared by both systems' ways of telling the user's languages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cryptbf::platform {

// Appends the names for one locale name (its code set and modifier dropped) that are not there
// yet; "C", "POSIX" and empty names give none.
void AppendLanguageNames(std::string_view locale, std::vector<std::string>& names);

} // namespace cryptbf::platform
