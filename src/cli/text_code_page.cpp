#include "cli/text_code_page.h"

#include "cli/translation.h"
#include "cli/usage_error.h"
#include "platform/code_page.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace cryptbf::cli {

std::optional<std::uint32_t> TextCodePage(std::string_view head) {
    if (head.starts_with("\xEF\xBB\xBF")) {
        return Utf8CodePage;
    }
    if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) {
        return std::nullopt;
    }
    return platform::SystemCodePage();
}

std::uint32_t EncodingNamed(const std::string& name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "utf-8" || lower == "utf8") {
        return Utf8CodePage;
    }
    std::string_view number(lower);
    for (const std::string_view prefix : {"windows-", "cp"}) {
        if (number.starts_with(prefix)) {
            number.remove_prefix(prefix.size());
            break;
        }
    }
    const auto refused = [&] {
        return UsageError(
            Format(Tr("--encoding does not know '{0}'"), {name}),
            Tr("give utf-8, or a code page by its number (1251, 866, cp1252, windows-1250)"));
    };
    if (number.empty() || number.size() > 5 ||
        !std::all_of(number.begin(), number.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; })) {
        throw refused();
    }
    const auto codePage = static_cast<std::uint32_t>(std::stoul(std::string(number)));
    try {
        platform::CodePageToUtf8("a", codePage);
    } catch (const std::runtime_error&) {
        throw refused();
    }
    return codePage;
}

bool LooksLikeUtf8(std::string_view bytes) {
    const bool nonAscii = std::any_of(bytes.begin(), bytes.end(),
                                      [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    return nonAscii && platform::CodePageToUtf8(bytes, Utf8CodePage).has_value();
}

} // namespace cryptbf::cli
