// What a file is whatever its path: its device and its number there (POSIX), or its volume's
// serial number and its file index (Windows). Two paths that give the same identity name one file:
// a link, or a file system that ignores letter case. And a set of them, for the files a run of
// many files has written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cryptbf::platform {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at path (UTF-8), links followed; nullopt when there is none that can be
// told (missing, or it cannot be looked at).
std::optional<FileIdentity> FileIdentityOf(std::string_view path);

// Identities, kept as compressed bitmaps keep numbers: those that share all but their last 16 bits
// (files made one after another get close numbers) are a sorted list while they are few, a bitmap
// of 8 KiB once they are many. Two bytes a file at most, much less for files made together: the
// set of a run of a million files takes a few megabytes.
class FileIdentitySet final {
public:
    // False when it was in the set already.
    bool Insert(const FileIdentity& identity);
    bool Contains(const FileIdentity& identity) const;

private:
    struct BlockKey {
        std::uint64_t device = 0;
        std::uint64_t high = 0; // the file number without its last 16 bits

        bool operator==(const BlockKey&) const = default;
    };
    struct BlockKeyHash {
        std::size_t operator()(const BlockKey& key) const noexcept;
    };
    // The last 16 bits of the numbers of one block: sorted while few, else one bit each.
    struct Block {
        std::vector<std::uint16_t> few;
        std::vector<std::uint64_t> bits;

        bool Insert(std::uint16_t low);
        bool Contains(std::uint16_t low) const;
    };

    std::unordered_map<BlockKey, Block, BlockKeyHash> m_blocks;
};

} // namespace cryptbf::platform
