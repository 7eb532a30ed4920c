// Texts handed across the C interface. The size is kept in a header before the bytes, so that
// cryptbf_free can overwrite a text before releasing it without the caller repeating its length.
#pragma once

#include <string_view>

namespace cryptbf::capi {

// A copy of bytes followed by one NUL byte; throws std::bad_alloc.
char* NewText(std::string_view bytes);

// Overwrites and releases a text made by NewText; nullptr is ignored.
void FreeText(char* text) noexcept;

} // namespace cryptbf::capi
