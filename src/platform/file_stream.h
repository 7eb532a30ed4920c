// Streaming file access, for contents that need not fit in memory: a sequential reader, and a
// writer whose new content replaces the target in one step when it is committed.
//
// They behave as the whole-file calls of file_io.h do, piece by piece: the reader opens a file as
// ReadWholeFile does (everyone else may still read, write, rename or delete it); the writer
// replaces as ReplaceWholeFile does (a new file in the target's folder, flushed to disk, then put
// in place of the target; a symbolic link keeps pointing at the file it names; the target's
// permissions, access list and extended attributes are kept; a target that is not a regular file
// is written into). Until Commit succeeds the target keeps its former content, and a writer
// dropped without a successful Commit leaves no temporary file behind. Every step goes through
// the test seam of file_io_test_hooks.h under the same FileStep names (OpenForRead, Size and
// Read; ResolveTarget, OpenFolder, CreateUnnamed/CreateNamed, Write, CopyMetadata, Sync, Link,
// Rename, SyncFolder), so a test can make any of them fail.
//
// Results are 0 or the system error code of the failed step, as in file_io.h. Neither class is
// shared between threads.
#pragma once

#include "platform/file_version.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace cryptbf::platform {

class FileReader final {
public:
    FileReader();
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Opens an existing file (UTF-8 path) for reading from its first byte. A folder is refused,
    // and so is a device named by its path (NotAFileToRead): what it gives is no file's content.
    // A stream (a pipe, a FIFO, standard input) is read once to its end here, and a later open of
    // it in this process reads the same bytes again (as ReadWholeFile does).
    std::int32_t Open(std::string_view path);
    // Opens as Open does, for a reader that wants no more than the first headSize bytes: a stream
    // is read only that far (a FIFO's writer need not finish, an endless stream does not fill
    // memory), and a later open of it in this process goes on from there.
    std::int32_t OpenHead(std::string_view path, std::size_t headSize);
    // The file's size when it was opened (a stream's: all its bytes, or after OpenHead the bytes
    // read so far).
    std::uint64_t SizeAtOpen() const noexcept;
    // Whether SizeAtOpen is the whole file's size: false only for a stream that OpenHead did not
    // read to its end.
    bool SizeKnown() const noexcept;
    // The version of the file opened, as it was then (a stream has none). Once the file has been
    // read to its end without FileChangedWhileRead, the bytes read are exactly that version's.
    FileVersion Version() const noexcept;
    // Fills buffer from the current position; got falls short of buffer.size() only at the end
    // of the file (0 there). At the end, a file that changed since it was opened (size or
    // modification time, or fewer bytes than its size) fails with FileChangedWhileRead.
    std::int32_t Read(std::span<std::byte> buffer, std::size_t& got);
    // Releases the file before its path is replaced (the same path may be the writer's target).
    void Close() noexcept;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

class ReplacingWriter final {
public:
    ReplacingWriter();
    ~ReplacingWriter();
    ReplacingWriter(const ReplacingWriter&) = delete;
    ReplacingWriter& operator=(const ReplacingWriter&) = delete;

    // Prepares the new file for the target at path (UTF-8); nothing at path changes yet.
    // expected: the version of the target that the new content was made from (a file that was
    // read and is written back); Commit then replaces the target only while it is still that
    // version, and fails with FileChangedSinceRead otherwise (also when it is gone). Without it
    // the target is replaced whatever it holds by then.
    std::int32_t Open(std::string_view path, const std::optional<FileVersion>& expected = {});
    // Appends bytes to the new file.
    std::int32_t Write(std::span<const std::byte> bytes);
    // Puts the new file in place of the target. On failure the target keeps its former content.
    // Nothing may be written after it. For the moment of the check and the replace it holds the
    // target's writer lock, which every writer of the file takes, waiting for another writer
    // that holds it (FileHeldByAnotherWriter when that writer does not let go within half a
    // minute).
    std::int32_t Commit();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace cryptbf::platform
