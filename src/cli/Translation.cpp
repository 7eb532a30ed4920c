/*
 * Looks up the program's English messages in a catalog of the user's language and fills numbered
 * placeholders. LoadTranslation keeps the first catalog that parses in one static object, which Tr
 * then asks on each call; before that, or when no catalog fits, Tr gives the English text back.
 * Texts fetched before LoadTranslation therefore stay English. Callers pass the result of Tr on to
 * Format, so a translation may use {1} ahead of {0}.
 */
#include "cli/Translation.h"

#include "cli/MessageCatalog.h"
#include "platform/environment.h"
#include "platform/user_language.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace cryptbf::cli {

namespace {

namespace fs = std::filesystem;

std::optional<MessageCatalog>& Catalog() {
    static std::optional<MessageCatalog> catalog;
    return catalog;
}

fs::path FromUtf8(const std::string& text) {
    // The char8_t string tells the path that the bytes are UTF-8; from plain char, Windows would
    // read them in the narrow code page.
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Where the catalogs are: the installed layout of each system (share/locale beside the program's
// bin folder on Linux, as in the build tree; a locale folder beside the program on Windows).
std::optional<fs::path> CatalogFolder() {
    if (auto named = platform::EnvironmentText("CRYPTBF_LOCALE_DIR"); named && !named->empty()) {
        return FromUtf8(*named);
    }
    const std::string program = platform::ProgramFolder();
    if (program.empty()) {
        return std::nullopt;
    }
#ifdef _WIN32
    return FromUtf8(program) / "locale";
#else
    return FromUtf8(program).parent_path() / "share" / "locale";
#endif
}

std::optional<std::string> ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

void LoadTranslation() {
    const std::optional<fs::path> folder = CatalogFolder();
    if (!folder) {
        return;
    }
    for (const std::string& language : platform::UserLanguages()) {
        if (const auto bytes =
                ReadFile(*folder / FromUtf8(language) / "LC_MESSAGES" / "cryptbf.mo")) {
            // A catalog that fails to parse leaves the optional empty, and the next language in
            // the user's order is tried.
            Catalog() = MessageCatalog::Parse(*bytes);
            if (Catalog()) {
                return;
            }
        }
    }
}

std::string Tr(std::string_view english) {
    if (Catalog()) {
        if (const std::string* translated = Catalog()->Find(english)) {
            return *translated;
        }
    }
    return std::string(english);
}

std::string Format(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string text;
    for (std::size_t at = 0; at < pattern.size();) {
        // A placeholder is exactly a brace, one digit and a brace, so only {0} to {9} exist. With
        // a single value, "{0}: {1}" keeps its "{1}" as literal text, because an index past the
        // values falls through to the plain copy. Inserted values are not scanned again, so a file
        // name that contains "{1}" stays as it is.
        if (pattern[at] == '{' && at + 2 < pattern.size() && pattern[at + 2] == '}' &&
            pattern[at + 1] >= '0' && pattern[at + 1] <= '9') {
            const auto index = static_cast<std::size_t>(pattern[at + 1] - '0');
            if (index < values.size()) {
                text += *(values.begin() + index);
                at += 3;
                continue;
            }
        }
        text += pattern[at++];
    }
    return text;
}

} // namespace cryptbf::cli
