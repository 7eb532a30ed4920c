// Which code page an INI text is in, as the Windows profile functions decide it: UTF-8 after its
// byte-order mark, else the system's code page; a UTF-16 text (its mark either way round) is not
// read. A code page the user names with --encoding goes before that rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cryptbf::cli {

inline constexpr std::uint32_t Utf8CodePage = 65001;

// head: the text's first bytes (three are enough). nullopt for UTF-16.
std::optional<std::uint32_t> TextCodePage(std::string_view head);

// The code page --encoding names: "utf-8" (any letter case, with or without the hyphen), a code
// page's number ("1251"), or "cp1251" / "windows-1251". Throws UsageError for anything else.
std::uint32_t EncodingNamed(const std::string& name);

// Whether bytes hold non-ASCII characters that are valid UTF-8: text that another code page would
// show as mojibake.
bool LooksLikeUtf8(std::string_view bytes);

} // namespace cryptbf::cli
