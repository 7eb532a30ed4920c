// Wiping of secrets (passwords, keys, plaintext) in a way the compiler may not optimise away, as a
// plain memset before a buffer is freed can be.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace cryptbf::platform {

// Overwrites every byte with zero.
void SecureWipe(std::span<std::byte> bytes) noexcept;

// Overwrites the whole buffer of the string, its spare capacity included, and leaves it empty.
void SecureWipe(std::string& text) noexcept;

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

// Wipes a string that holds a secret when the scope ends, on every path out of it (an error
// included). Never guard a variable that is returned by name: the copy elided into the caller's
// result would be wiped with it.
class WipeOnExit final {
public:
    explicit WipeOnExit(std::string& text) noexcept : m_text(text) {}
    ~WipeOnExit() { SecureWipe(m_text); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::string& m_text;
};

} // namespace cryptbf::platform
