// The bytes of a stream (a pipe, a device, a terminal, standard input) read once and kept for the
// life of the process, so that every later read of the same stream in this process gets the same
// bytes: a stream gives its bytes only once. Most reads take the stream to its end; one that wants
// only its first bytes takes no more, and a later copy goes on from there (ContinuedFrom). Shared
// by the POSIX and Windows file services; each gives only its own read call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace cryptbf::platform {

// Kept in large pieces that are wiped when dropped (they may be plain text).
class StreamCopy final {
public:
    // Fills text[0, size) from the stream until it is full or the stream ends; got receives the
    // bytes delivered (fewer than size only at the end). 0 or the system error code.
    using ReadCall = std::function<std::int32_t(char* text, std::size_t size, std::size_t& got)>;

    StreamCopy() = default;
    ~StreamCopy();
    StreamCopy(const StreamCopy&) = delete;
    StreamCopy& operator=(const StreamCopy&) = delete;

    // A new copy that holds what other holds so far, to be read on from the same stream (a copy
    // already handed out never changes).
    static std::shared_ptr<StreamCopy> ContinuedFrom(const StreamCopy& other);

    // Reads to the stream's end. 0, read's error code, or outOfMemory (the system's code for it)
    // when no further piece can be had.
    std::int32_t ReadAll(const ReadCall& read, std::int32_t outOfMemory);
    // Reads until the copy holds at least limit bytes or the stream ends; as ReadAll otherwise.
    std::int32_t ReadUpTo(const ReadCall& read, std::uint64_t limit, std::int32_t outOfMemory);
    // Whether the stream's end has been read: the copy then holds all it will ever give.
    bool Ended() const noexcept { return m_ended; }
    std::uint64_t Size() const noexcept { return m_size; }
    // Copies up to size bytes from offset; the count copied (0 at the end).
    std::size_t CopyOut(std::uint64_t offset, char* text, std::size_t size) const;

private:
    static constexpr std::size_t PieceSize = std::size_t{1} << 20;
    std::vector<std::unique_ptr<char[]>> m_pieces;
    std::uint64_t m_size = 0;
    bool m_ended = false;
};

} // namespace cryptbf::platform
