// The Blowfish variant under every envelope: a 64-bit block cipher with 16 rounds.
//
// It differs from the published Blowfish in three points, and every stored envelope depends on
// all three: the round function indexes S0 by the least significant byte of its argument; the two
// halves of a block are little-endian words; and the key schedule refreshes only entries 0..3 of
// each S-box (17 block encryptions in all). Published Blowfish test values do not hold for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cryptbf {

struct BlowfishContext final {
    std::array<std::uint32_t, 18> P{};
    std::array<std::array<std::uint32_t, 256>, 4> S{};

    BlowfishContext() = default;
    BlowfishContext(const BlowfishContext&) = default;
    BlowfishContext& operator=(const BlowfishContext&) = default;
    // Key material is wiped when a context is dropped.
    ~BlowfishContext();
};

// One block as the two halves the cipher works on; Left holds bytes 0..3, little-endian.
struct BlowfishBlock {
    std::uint32_t Left = 0;
    std::uint32_t Right = 0;
};

// The constant initial tables: 1042 words of pi's fractional hexadecimal expansion,
// P[0..17] first, then S0..S3.
const BlowfishContext& BlowfishInitialTables();

// Fills the context from the key (any bytes, at least one; only the first 72 take part).
// Throws std::runtime_error("Zero length key") for an empty key, before touching the context.
void BlowfishInit(std::string_view key, BlowfishContext& context);

void BlowfishEncryptBlock(BlowfishBlock& block, const BlowfishContext& context);
void BlowfishDecryptBlock(BlowfishBlock& block, const BlowfishContext& context);

// ECB over the whole 8-byte blocks of text; a trailing 1..7 bytes are dropped from the result.
// The text may be the result variable itself.
void EncryptBlocks(std::string_view text, const BlowfishContext& context, std::string& result);
void DecryptBlocks(std::string_view text, const BlowfishContext& context, std::string& result);

// In place over a buffer of whole blocks (its size a multiple of 8); the streaming paths use it.
void EncryptBlocksInPlace(std::span<std::byte> blocks, const BlowfishContext& context);
void DecryptBlocksInPlace(std::span<std::byte> blocks, const BlowfishContext& context);

} // namespace cryptbf
