// A compiled message catalog (the .mo files that msgfmt makes): the command line's English texts
// and their translations into one language.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace cryptbf::cli {

class MessageCatalog final {
public:
    // nullopt when bytes are no catalog, or one that points outside itself.
    static std::optional<MessageCatalog> Parse(std::string_view bytes);

    // The translation of english; nullptr when the catalog has none (or an empty one).
    const std::string* Find(std::string_view english) const;

private:
    std::unordered_map<std::string, std::string> m_translations;
};

} // namespace cryptbf::cli
