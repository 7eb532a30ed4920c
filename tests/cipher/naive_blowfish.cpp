/*
 * Encrypts and decrypts envelopes step by step with plain arithmetic, as a reference for the
 * tests. A key becomes the P and S tables in the constructor, starting from words of pi; after
 * that the object does not change, and its block methods can be called in any order. Sealing puts
 * the marker before the text, pads and encrypts; opening decrypts, removes the padding and then
 * looks for the marker.
 */
#include "naive_blowfish.h"

#include "pi_words.h"

#include <cctype>
#include <stdexcept>
#include <utility>

namespace cryptbf::test {
namespace {

// Computed on first use and kept, because the long division behind these 1042 words would
// otherwise be repeated for each key.
const std::vector<std::uint32_t>& Pi() {
    static const std::vector<std::uint32_t> words = PiFractionWords(18 + 4 * 256);
    return words;
}

// Reads the lowest byte first: 01 02 00 00 gives 2 * 256 + 1 = 513. At least 4 bytes are needed,
// and the unsigned cast keeps bytes above 127 from turning negative.
std::uint32_t ReadHalf(std::string_view bytes) {
    std::uint32_t word = 0;
    for (int i = 3; i >= 0; --i) {
        word = word * 256 + static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    }
    return word;
}

void WriteHalf(std::uint32_t word, std::string& bytes) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<char>(word % 256));
        word /= 256;
    }
}

// Needs a non-empty text because it reads the last byte. The filler is chosen to differ from that
// byte, so Unpad can see where it begins; a full block ending in 0 or 1 gets 8 more bytes, or its
// own end would be taken for filler.
std::string Pad(std::string text) {
    std::size_t pad = 8 * ((text.size() + 7) / 8) - text.size();
    const char last = text.back();
    if (pad == 0 && (last == 0 || last == 1)) {
        pad = 8;
    }
    return text + std::string(pad, last == 0 ? '\x01' : '\x00');
}

// Cuts the final run of 0 or 1 bytes: "abc" 00 00 01 01 01 stops at back = 3 and keeps 5 bytes. A
// run longer than 8, or one that fills the whole text, stays.
std::string Unpad(std::string text) {
    if (text.empty() || static_cast<unsigned char>(text.back()) >= 2) {
        return text;
    }
    const std::size_t last = text.size() - 1;
    for (std::size_t back = 1; back <= 8 && back <= last; ++back) {
        if (text[last - back] != text[last]) {
            return text.substr(0, last - back + 1);
        }
    }
    return text;
}

} // namespace

NaiveBlowfish::NaiveBlowfish(std::string_view key) {
    // Must precede the key loop, which takes a remainder by the key's size.
    if (key.empty()) {
        throw std::runtime_error("Zero length key");
    }
    const auto& pi = Pi();
    for (std::size_t i = 0; i < 18; ++i) {
        m_p[i] = pi[i];
    }
    for (std::size_t box = 0; box < 4; ++box) {
        for (std::size_t i = 0; i < 256; ++i) {
            m_s[box][i] = pi[18 + 256 * box + i];
        }
    }
    // Runs on across words and wraps: "key" gives "keyk", then "eyke". Here the first byte is the
    // highest, the reverse of ReadHalf.
    std::size_t position = 0;
    for (std::size_t i = 0; i < 18; ++i) {
        std::uint32_t word = 0;
        for (int j = 0; j < 4; ++j) {
            word = word * 256 + static_cast<unsigned char>(key[position]);
            position = (position + 1) % key.size();
        }
        m_p[i] ^= word;
    }
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    // Each pair encrypts the previous pair under the P values replaced so far, so the order of
    // these steps is part of the result.
    for (std::size_t i = 0; i < 18; i += 2) {
        EncryptBlock(left, right);
        m_p[i] = left;
        m_p[i + 1] = right;
    }
    for (std::size_t box = 0; box < 4; ++box) {
        for (std::size_t i = 0; i < 4; i += 2) {
            EncryptBlock(left, right);
            m_s[box][i] = left;
            m_s[box][i + 1] = right;
        }
    }
}

// Additions wrap at 32 bits, and the order of adding and xoring matters.
std::uint32_t NaiveBlowfish::F(std::uint32_t x) const {
    const std::uint32_t a = x % 256;
    const std::uint32_t b = (x / 256) % 256;
    const std::uint32_t c = (x / 65536) % 256;
    const std::uint32_t d = x / 16777216;
    return ((m_s[0][a] + m_s[1][b]) ^ m_s[2][c]) + m_s[3][d];
}

void NaiveBlowfish::EncryptBlock(std::uint32_t& left, std::uint32_t& right) const {
    for (std::size_t i = 0; i < 16; ++i) {
        left ^= m_p[i];
        right ^= F(left);
        std::swap(left, right);
    }
    // Undoes the last round's swap before the final two subkeys go in.
    std::swap(left, right);
    right ^= m_p[16];
    left ^= m_p[17];
}

// The same rounds with the subkeys taken from 17 down, which reverses EncryptBlock.
void NaiveBlowfish::DecryptBlock(std::uint32_t& left, std::uint32_t& right) const {
    for (std::size_t i = 17; i >= 2; --i) {
        left ^= m_p[i];
        right ^= F(left);
        std::swap(left, right);
    }
    std::swap(left, right);
    right ^= m_p[1];
    left ^= m_p[0];
}

// Blocks are independent of each other, and bytes after the last whole block are dropped: 23 bytes
// give 16.
std::string NaiveBlowfish::EncryptBlocks(std::string_view text) const {
    std::string result;
    for (std::size_t at = 0; at + 8 <= text.size(); at += 8) {
        std::uint32_t left = ReadHalf(text.substr(at));
        std::uint32_t right = ReadHalf(text.substr(at + 4));
        EncryptBlock(left, right);
        WriteHalf(left, result);
        WriteHalf(right, result);
    }
    return result;
}

std::string NaiveBlowfish::DecryptBlocks(std::string_view text) const {
    std::string result;
    for (std::size_t at = 0; at + 8 <= text.size(); at += 8) {
        std::uint32_t left = ReadHalf(text.substr(at));
        std::uint32_t right = ReadHalf(text.substr(at + 4));
        DecryptBlock(left, right);
        WriteHalf(left, result);
        WriteHalf(right, result);
    }
    return result;
}

std::string NaiveEncryptText(std::string_view text, std::string_view key) {
    return NaiveBlowfish(key).EncryptBlocks(Pad(";bf\r\n" + std::string(text)));
}

bool NaiveDecryptText(std::string_view envelope, std::string_view key, std::string& text) {
    const std::string opened = Unpad(NaiveBlowfish(key).DecryptBlocks(envelope));
    // Shorter results are fine here, since substr stops at the end; they simply fail the
    // comparison. The marker matches in either letter case.
    std::string head = opened.substr(0, 5);
    for (auto& c : head) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (head != ";bf\r\n") {
        text = opened;
        return false;
    }
    text = opened.substr(5);
    return true;
}

} // namespace cryptbf::test
