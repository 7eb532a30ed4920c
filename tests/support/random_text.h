// Texts of any bytes for the stream tests, the same for a seed on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace cryptbf::test {

inline std::string RandomText(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string text(size, '\0');
    for (auto& c : text) {
        c = static_cast<char>(random());
    }
    return text;
}

} // namespace cryptbf::test
