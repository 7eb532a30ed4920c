// The text envelope: a marker, the text and padding, enciphered under a key with the Blowfish
// variant. The marker is the only key check: there is no length field and no integrity tag.
//
// Every operation reads its input completely before it writes its out-parameter, so input and
// out-parameter may be one variable. An empty key throws std::runtime_error("Zero length key")
// and leaves the out-parameter as it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cryptbf {

// ";bf" CR LF, placed before the text.
inline constexpr std::string_view EnvelopeMarker{";bf\r\n", 5};

inline constexpr std::size_t EnvelopeBlockSize = 8;

// Pads a non-empty text to a multiple of blockSize with bytes that differ from its last byte
// (0x01 after 0x00, else 0x00); a whole extra block when it already ends on a boundary in
// 0x00/0x01. The empty text stays empty. A block size of 0 throws std::runtime_error.
void AddPadding(std::string_view text, std::size_t blockSize, std::string& padded);
void RemovePadding(std::string_view text, std::size_t blockSize, std::string& unpadded);

// The padding AddPadding appends to text: count bytes of value byte. It depends only on the
// text's length modulo blockSize and on its last byte, so for a text held in pieces any non-empty
// end of it that starts on a block boundary tells it. A block size of 0 throws std::runtime_error.
struct Padding {
    std::size_t count = 0;
    char byte = 0;
};
Padding PaddingFor(std::string_view text, std::size_t blockSize);
// How many bytes of text RemovePadding keeps. Only the last blockSize + 1 bytes are read, so for
// a text held in pieces, any end of it at least that long tells where the padding starts
// (counted from that end's first byte). A block size of 0 throws std::runtime_error.
std::size_t UnpaddedSize(std::string_view text, std::size_t blockSize);

void EncryptRaw(std::string_view text, std::string_view key, std::string& ciphertext);
void DecryptRaw(std::string_view ciphertext, std::string_view key, std::string& text);

void EncryptText(std::string_view text, std::string_view key, std::string& envelope);
// True when the key opened the envelope (the marker, in any letter case, came out first);
// text then holds the content after the marker. On false text holds meaningless bytes.
bool DecryptText(std::string_view envelope, std::string_view key, std::string& text);
// Whether DecryptText would open the envelope under key, told from its first block alone: the
// marker lives there, and padding never reaches into it (the marker ends in a line feed). One
// block's work whatever the envelope's size.
bool EnvelopeOpensWith(std::string_view envelope, std::string_view key);

} // namespace cryptbf
