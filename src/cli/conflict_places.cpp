#include "cli/conflict_places.h"

#include "platform/code_page.h"

#include <cstdint>

namespace cryptbf::cli {

// A name as the file holds it, as text: UTF-8 as it stands, else in the system's code page.
std::string NameText(const std::string& name) {
    constexpr std::uint32_t Utf8 = 65001;
    if (platform::CodePageToUtf8(name, Utf8)) {
        return name;
    }
    return platform::CodePageToUtf8(name, platform::SystemCodePage()).value_or(name);
}

// "[main] server, [main] port", as a user finds them in the file ("[main]" alone for a header).
std::string ConflictPlaces(const std::vector<ini::MergeConflict>& conflicts) {
    std::string places;
    for (const auto& conflict : conflicts) {
        if (!places.empty()) {
            places += ", ";
        }
        places += "[" + NameText(conflict.section) + "]";
        if (!conflict.key.empty()) {
            places += " " + NameText(conflict.key);
        }
    }
    return places;
}

} // namespace cryptbf::cli
