// What a file is whatever its path: its device and its number there (POSIX), or its volume's
// serial number and its file index (Windows). Two paths that give the same identity name one file:
// a link, or a file system that ignores letter case. And a set of them, for the files a run of
// many files has written.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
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

// Identities, kept as 8-byte file numbers in a table per device (a run meets few), at most three
// quarters full.
class FileIdentitySet final {
public:
    // False when it was in the set already.
    bool Insert(const FileIdentity& identity);
    bool Contains(const FileIdentity& identity) const;

private:
    // The file numbers of one device, in a table of open addressing with 0 for a free place (the
    // number 0 itself is kept aside).
    struct Device {
        std::uint64_t device = 0;
        std::vector<std::uint64_t> places;
        std::size_t used = 0;
        bool hasZero = false;

        bool Insert(std::uint64_t file);
        bool Contains(std::uint64_t file) const;
        void Grow();
    };

    std::vector<Device> m_devices;
};

} // namespace cryptbf::platform
