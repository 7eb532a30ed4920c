// The rounds of the cipher over several independent blocks at once (internal to the cipher
// library). One block at a time the rounds form a single dependency chain of table loads; with
// several blocks in flight the processor overlaps their loads, which is where the speed of the
// bulk passes comes from. The one-block operations use the same code with one lane, so there is
// one definition of the rounds.
#pragma once

#include "cipher/block_cipher.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

namespace cryptbf::detail {

enum class Direction { Encrypt, Decrypt };

// S0 takes the least significant byte: this is one of the points where the cipher differs from
// the published one.
inline std::uint32_t RoundFunction(std::uint32_t x, const BlowfishContext& context) noexcept {
    return ((context.S[0][x & 0xFFu] + context.S[1][(x >> 8) & 0xFFu]) ^
            context.S[2][(x >> 16) & 0xFFu]) +
           context.S[3][x >> 24];
}

// Runs the 16 rounds on lanes (left[k], right[k]). Written without the exchange of halves: even
// rounds mix left into right, odd rounds right into left, and the final exchange is folded into
// where the output words come from.
template <Direction direction, std::size_t... lane>
inline void CryptLanes(std::uint32_t (&left)[sizeof...(lane)],
                       std::uint32_t (&right)[sizeof...(lane)], const BlowfishContext& context,
                       std::index_sequence<lane...>) noexcept {
    constexpr auto key = [](std::size_t i) { return direction == Direction::Encrypt ? i : 17 - i; };
    // Fully unrolled, the P words become constant offsets and the lanes of one round can be
    // scheduled across the next: measured about 20% faster than the loop with GCC -O2.
#pragma GCC unroll 8
    for (std::size_t i = 0; i < 16; i += 2) {
        const std::uint32_t even = context.P[key(i)];
        ((left[lane] ^= even, right[lane] ^= RoundFunction(left[lane], context)), ...);
        const std::uint32_t odd = context.P[key(i + 1)];
        ((right[lane] ^= odd, left[lane] ^= RoundFunction(right[lane], context)), ...);
    }
    const std::uint32_t lastLeft = context.P[key(17)];
    const std::uint32_t lastRight = context.P[key(16)];
    ((std::swap(left[lane], right[lane]), left[lane] ^= lastLeft, right[lane] ^= lastRight), ...);
}

inline std::uint32_t LoadLittleEndian(const std::byte* bytes) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t word;
        std::memcpy(&word, bytes, sizeof word);
        return word;
    } else {
        return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
               (static_cast<std::uint32_t>(bytes[2]) << 16) |
               (static_cast<std::uint32_t>(bytes[3]) << 24);
    }
}

inline void StoreLittleEndian(std::uint32_t word, std::byte* bytes) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(bytes, &word, sizeof word);
    } else {
        bytes[0] = static_cast<std::byte>(word);
        bytes[1] = static_cast<std::byte>(word >> 8);
        bytes[2] = static_cast<std::byte>(word >> 16);
        bytes[3] = static_cast<std::byte>(word >> 24);
    }
}

// Enciphers or deciphers sizeof...(lane) consecutive 8-byte blocks from input to output; the two
// may be the same memory, as every block is read before any is written.
template <Direction direction, std::size_t... lane>
inline void CryptBlockGroup(const std::byte* input, std::byte* output,
                            const BlowfishContext& context,
                            std::index_sequence<lane...> lanes) noexcept {
    std::uint32_t left[] = {LoadLittleEndian(input + 8 * lane)...};
    std::uint32_t right[] = {LoadLittleEndian(input + 8 * lane + 4)...};
    CryptLanes<direction>(left, right, context, lanes);
    (StoreLittleEndian(left[lane], output + 8 * lane), ...);
    (StoreLittleEndian(right[lane], output + 8 * lane + 4), ...);
}

// The ECB pass over whole blocks; input and output have the same size, a multiple of 8, and are
// either the same memory or do not overlap.
template <Direction direction>
void CryptBlocks(std::span<const std::byte> input, std::span<std::byte> output,
                 const BlowfishContext& context) noexcept {
    constexpr std::size_t wide = 8;
    const std::size_t blocks = input.size() / 8;
    std::size_t block = 0;
    for (; block + wide <= blocks; block += wide) {
        CryptBlockGroup<direction>(input.data() + 8 * block, output.data() + 8 * block, context,
                                   std::make_index_sequence<wide>{});
    }
    for (; block < blocks; ++block) {
        CryptBlockGroup<direction>(input.data() + 8 * block, output.data() + 8 * block, context,
                                   std::make_index_sequence<1>{});
    }
}

} // namespace cryptbf::detail
