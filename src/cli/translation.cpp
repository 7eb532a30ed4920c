#include "cli/translation.h"

#include "cli/message_catalog.h"
#include "platform/environment.h"
#include "platform/reason_words.h"
#include "platform/user_language.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace cryptbf::cli {

namespace {

namespace fs = std::filesystem;

std::optional<MessageCatalog>& Catalog() {
    static std::optional<MessageCatalog> catalog;
    return catalog;
}

fs::path FromUtf8(const std::string& text) {
    // Through char8_t the path takes the bytes as UTF-8; plain char would mean the native narrow
    // encoding on Windows.
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Where the catalogs are: share/locale beside the program's bin folder (an installation on Linux,
// the Windows .zip, the build tree), and on Windows also a locale folder beside the program (an
// installation that keeps the program and its files in one folder).
std::vector<fs::path> CatalogFolders() {
    if (auto named = platform::EnvironmentText("CRYPTBF_LOCALE_DIR"); named && !named->empty()) {
        // A named folder replaces the usual ones, with no falling back to them; an empty variable
        // counts as unset.
        return {FromUtf8(*named)};
    }
    const std::string program = platform::ProgramFolder();
    if (program.empty()) {
        return {};
    }
    const fs::path folder = FromUtf8(program);
#ifdef _WIN32
    return {folder / "locale", folder.parent_path() / "share" / "locale"};
#else
    return {folder.parent_path() / "share" / "locale"};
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
    const std::vector<fs::path> folders = CatalogFolders();
    for (const std::string& language : platform::UserLanguages()) {
        // Folders are the inner loop, so an earlier language in the last folder still beats a
        // later language in the first.
        for (const fs::path& folder : folders) {
            if (const auto bytes =
                    ReadFile(folder / FromUtf8(language) / "LC_MESSAGES" / "cryptbf.mo")) {
                Catalog() = MessageCatalog::Parse(*bytes);
                // A catalog that does not parse leaves the optional empty, and the search goes on.
                if (Catalog()) {
                    return;
                }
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
    return platform::FillPattern(pattern, values);
}

} // namespace cryptbf::cli
