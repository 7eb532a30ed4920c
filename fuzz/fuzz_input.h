// Splitting a fuzzer's input into the pieces a target needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cryptbf::fuzz {

class FuzzInput final {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : m_rest(reinterpret_cast<const char*>(data), size) {}

    // One byte, 0 when the input is used up.
    std::uint8_t Byte() {
        if (m_rest.empty()) {
            return 0;
        }
        const auto byte = static_cast<std::uint8_t>(m_rest.front());
        m_rest.remove_prefix(1);
        return byte;
    }
    // Up to length bytes.
    std::string Bytes(std::size_t length) {
        const std::string bytes(m_rest.substr(0, length));
        m_rest.remove_prefix(bytes.size());
        return bytes;
    }
    // A piece whose length is given by the next byte.
    std::string Piece() { return Bytes(Byte()); }
    std::string Rest() { return Bytes(m_rest.size()); }

private:
    std::string_view m_rest;
};

// Stops the run with a crash the fuzzer records, when a property does not hold.
inline void Require(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

} // namespace cryptbf::fuzz
