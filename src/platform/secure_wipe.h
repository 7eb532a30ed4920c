// Wiping of secrets (passwords, keys, plaintext) in a way the compiler may not optimise away, as a
// plain memset before a buffer is freed can be.
#pragma once

#include <cstddef>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <type_traits>

namespace cryptbf::platform {

// Overwrites every byte with zero.
void SecureWipe(std::span<std::byte> bytes) noexcept;

// A buffer of plain values that lie next to each other: std::string, std::wstring,
// std::vector<std::uint8_t>, std::array<char, N>, a C array...
template <typename Container>
concept WipeableBuffer = std::ranges::contiguous_range<Container> &&
                         std::ranges::sized_range<Container> && !std::is_const_v<Container> &&
                         std::is_trivially_copyable_v<std::ranges::range_value_t<Container>>;

// Overwrites the whole buffer with zero. One that can grow (a string, a vector) has its spare
// capacity wiped too, since it may still hold an earlier, longer content, and is left empty.
template <WipeableBuffer Container>
void SecureWipe(Container& buffer) noexcept {
    constexpr bool Resizable = requires(Container & grown) {
        grown.resize(grown.capacity());
    };
    if constexpr (Resizable) {
        // Growing to the capacity never reallocates, and makes the spare room part of the range.
        buffer.resize(buffer.capacity());
    }
    SecureWipe(std::as_writable_bytes(std::span(buffer)));
    if constexpr (Resizable) {
        buffer.clear();
    }
}

// A secret that may be absent: wiped when present.
template <WipeableBuffer Container>
void SecureWipe(std::optional<Container>& maybe) noexcept {
    if (maybe) {
        SecureWipe(*maybe);
    }
}

// Appends one byte to a string that holds a secret. A full buffer is not left to push_back, which
// would free it with the bytes read so far: they move to one twice as large and the old one is
// wiped before it goes.
inline void AppendWiping(std::string& text, char byte) {
    if (text.size() == text.capacity()) {
        std::string larger;
        larger.reserve(text.capacity() * 2);
        larger.assign(text);
        SecureWipe(text);
        text.swap(larger);
    }
    text.push_back(byte);
}

// Wipes a secret (any buffer SecureWipe takes, or an optional one) when the scope ends, on every
// path out of it (an error included). Never guard a variable that is returned by name: the copy
// elided into the caller's result would be wiped with it.
template <typename Secret>
requires requires(Secret& secret) {
    SecureWipe(secret);
}
class WipeOnExit final {
public:
    explicit WipeOnExit(Secret& secret) noexcept : m_secret(secret) {}
    ~WipeOnExit() { SecureWipe(m_secret); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    Secret& m_secret;
};

} // namespace cryptbf::platform
