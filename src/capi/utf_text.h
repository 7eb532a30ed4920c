// Text checks and conversions at the C interface: a path or password must be UTF-8 (or, from a
// Windows caller, UTF-16) text, or it would name another file or key another cipher.
#pragma once

#include <string>
#include <string_view>

namespace cryptbf::capi {

// Whether bytes are well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing beyond U+10FFFF.
bool IsUtf8(std::string_view bytes);

// UTF-16 as UTF-8 into utf8 (which is wiped before it grows); false for an unpaired surrogate.
bool Utf16ToUtf8(std::u16string_view utf16, std::string& utf8);

} // namespace cryptbf::capi
