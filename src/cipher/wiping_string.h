// Handing results back through a string out-parameter without leaving copies of secrets behind
// in freed memory (internal to the cipher library).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cryptbf::detail {

// True when view points into the buffer of text: writing text would change what view shows.
bool PointsInto(std::string_view view, const std::string& text) noexcept;

// Moves fresh into out. The buffer out held before may be the caller's plaintext, which
// fresh takes over and wipes before it is dropped.
void ReplaceWiping(std::string& out, std::string& fresh) noexcept;

// Resizes text, wiping the bytes that the resize would drop or leave behind in a freed buffer.
void ResizeWiping(std::string& text, std::size_t size);

} // namespace cryptbf::detail
