// What the streamed sealing and opening share (container internals): the cipher run over a
// buffer of blocks, on two threads when it is large, and the working buffers that hold one piece
// of a stream at a time.
#pragma once

#include "cipher/block_cipher.h"
#include "cipher/envelope.h"
#include "platform/file_stream.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace cryptbf::stream {

inline constexpr std::size_t Block = EnvelopeBlockSize;

enum class Direction { Encrypt, Decrypt };

// Ciphers blocks (whole blocks) in place; a large piece is shared with a second thread.
void Crypt(Direction direction, std::span<std::byte> blocks, const BlowfishContext& context);

// Throws std::invalid_argument unless chunkSize is whole blocks, at least 8.
void CheckChunkSize(std::size_t chunkSize);

BlowfishContext ContextFor(std::string_view key);

std::span<const std::byte> Bytes(std::string_view text);

// Whether text begins with the signature (letter case ignored).
bool BeginsWithSignature(std::string_view text);

// A working buffer: at most one chunk of the stream plus room for the padding, wiped when dropped
// since it holds plaintext. Two take turns: one is filled and ciphered while the other's content
// is being written.
class Buffer final {
public:
    // Sized for a stream of about streamSize bytes, at most chunkSize.
    Buffer(std::uint64_t streamSize, std::size_t chunkSize);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::span<std::byte> Filled() { return std::span(m_bytes).first(m_filled); }
    std::string_view Text() const {
        return {reinterpret_cast<const char*>(m_bytes.data()), m_filled};
    }
    // How many more bytes a fill may put in.
    std::size_t Room() const { return m_capacity - m_filled; }
    bool AtEnd() const { return m_atEnd; }

    // At most Room() bytes.
    void Append(std::string_view bytes);
    // Appends the envelope's padding. The buffer starts on a block boundary of the padded text,
    // so its length modulo the block size and its last byte are those of the whole text.
    void AppendPadding();
    // Reads until the buffer is full or the file ends. 0, or the read's system error code.
    std::int32_t Fill(platform::FileReader& reader);
    // Keeps the first count bytes.
    void Truncate(std::size_t count);
    // Drops the first count bytes, moving the rest to the front.
    void Consume(std::size_t count);
    // Starts over with carried, the unprocessed end of the other buffer, ahead of the next fill.
    void Restart(std::string_view carried);

private:
    std::size_t m_capacity;
    std::vector<std::byte> m_bytes;
    std::size_t m_filled = 0;
    bool m_atEnd = false;
};

} // namespace cryptbf::stream
