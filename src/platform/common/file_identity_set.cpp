#include "platform/file_identity.h"

#include <algorithm>

namespace cryptbf::platform {
namespace {

constexpr unsigned LowBits = 16;
constexpr std::uint64_t LowMask = (std::uint64_t{1} << LowBits) - 1;
// A sorted list of this many two-byte numbers takes as much as the bitmap of a block.
constexpr std::size_t MostFew = 4096;
constexpr std::size_t BitmapWords = (std::size_t{1} << LowBits) / 64;

} // namespace

std::size_t FileIdentitySet::BlockKeyHash::operator()(const BlockKey& key) const noexcept {
    // From SplitMix64's finaliser: numbers in a row spread over the table.
    std::uint64_t value = key.high ^ (key.device * 0x9E3779B97F4A7C15ULL);
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return static_cast<std::size_t>(value ^ (value >> 31));
}

bool FileIdentitySet::Block::Contains(std::uint16_t low) const {
    if (!bits.empty()) {
        return (bits[low / 64] >> (low % 64) & 1U) != 0;
    }
    return std::binary_search(few.begin(), few.end(), low);
}

bool FileIdentitySet::Block::Insert(std::uint16_t low) {
    if (!bits.empty()) {
        const std::uint64_t bit = std::uint64_t{1} << (low % 64);
        const bool added = (bits[low / 64] & bit) == 0;
        bits[low / 64] |= bit;
        return added;
    }
    const auto at = std::lower_bound(few.begin(), few.end(), low);
    if (at != few.end() && *at == low) {
        return false;
    }
    few.insert(at, low);
    if (few.size() > MostFew) {
        bits.assign(BitmapWords, 0);
        for (const std::uint16_t number : few) {
            bits[number / 64] |= std::uint64_t{1} << (number % 64);
        }
        few = {};
    }
    return true;
}

bool FileIdentitySet::Insert(const FileIdentity& identity) {
    return m_blocks[{identity.device, identity.file >> LowBits}].Insert(
        static_cast<std::uint16_t>(identity.file & LowMask));
}

bool FileIdentitySet::Contains(const FileIdentity& identity) const {
    const auto found = m_blocks.find({identity.device, identity.file >> LowBits});
    return found != m_blocks.end() &&
           found->second.Contains(static_cast<std::uint16_t>(identity.file & LowMask));
}

} // namespace cryptbf::platform
