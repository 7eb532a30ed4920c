// A second implementation of the cipher and the envelope, written straight from their rules
// for clarity rather than speed, sharing no code or tables with the library: the known answers
// in the vector files are checked against both.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cryptbf::test {

class NaiveBlowfish final {
public:
    explicit NaiveBlowfish(std::string_view key);

    std::string EncryptBlocks(std::string_view text) const;
    std::string DecryptBlocks(std::string_view text) const;

    const std::array<std::uint32_t, 18>& P() const { return m_p; }
    const std::array<std::array<std::uint32_t, 256>, 4>& S() const { return m_s; }

private:
    std::uint32_t F(std::uint32_t x) const;
    void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const;
    void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const;

    std::array<std::uint32_t, 18> m_p{};
    std::array<std::array<std::uint32_t, 256>, 4> m_s{};
};

// The envelope of text under key, and its opening (true when the marker came out first).
std::string NaiveEncryptText(std::string_view text, std::string_view key);
bool NaiveDecryptText(std::string_view envelope, std::string_view key, std::string& text);

} // namespace cryptbf::test
