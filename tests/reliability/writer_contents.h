// The contents that the writer helper puts in its target, known to the test that kills it.
#pragma once

#include <cstddef>
#include <string>

namespace cryptbf::test {

// The writer's contents take turns: 0, 1, 2, 0, ... Large enough that a kill often lands in the
// middle of a write, and each one different in every block.
inline constexpr std::size_t WriterContentCount = 3;

inline std::string WriterContent(std::size_t turn, std::size_t size) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        content[i] = static_cast<char>('a' + (i * 7 + turn * 13) % 26);
    }
    return content;
}

} // namespace cryptbf::test
