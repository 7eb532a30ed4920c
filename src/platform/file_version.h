// Which file a reader opened and how it stood then, so that a writer that read a file and writes
// it back can tell whether it is still the version it read.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cryptbf::platform {

// The identity of a file (its volume and its number there) and its state (size, last write and,
// on POSIX, last change). Every replace by this program takes a new last-write time later than
// the one it replaces, so two versions it wrote never look alike, however close together. known
// is false for a stream (a pipe, standard input), which has no version.
struct FileVersion {
    bool known = false;
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t written = 0; // nanoseconds (POSIX) or 100-nanosecond ticks (Windows)
    std::int64_t changed = 0; // POSIX only: the last change of the file's metadata

    bool operator==(const FileVersion&) const = default;
};

// The version of the regular file at path (UTF-8, links followed) as it stands, without opening
// it for reading (a FIFO is never waited for); nullopt when there is none, or it is no regular
// file.
std::optional<FileVersion> VersionAt(std::string_view path);

} // namespace cryptbf::platform
