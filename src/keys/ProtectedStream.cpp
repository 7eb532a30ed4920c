#include "keys/ProtectedStream.h"

#include "cipher/BlowFish.h"
#include "cipher/uBlowFish.h"
#include "keys/ProtectedFile.h"
#include "keys/WriteBehind.h"
#include "platform/case_compare.h"
#include "platform/file_stream.h"
#include "platform/secure_wipe.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <future>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace cryptbf {
namespace {

// Below this a second thread costs more than it saves.
constexpr std::size_t ParallelFrom = std::size_t{256} << 10;
constexpr std::size_t Block = EnvelopeBlockSize;
// What each thread takes at a time from a shared piece (whole blocks).
constexpr std::size_t SharedPiece = std::size_t{64} << 10;
static_assert(SharedPiece % Block == 0);

enum class Direction { Encrypt, Decrypt };

void CryptOnThisThread(Direction direction, std::span<std::byte> blocks,
                       const BlowfishContext& context) {
    if (direction == Direction::Encrypt) {
        EncryptBlocksInPlace(blocks, context);
    } else {
        DecryptBlocksInPlace(blocks, context);
    }
}

// ECB blocks are independent: a large piece is ciphered by this thread and a second one, which
// take small pieces of it in turn. A thread that shares its core with other work (the write of
// the previous chunk) then simply takes fewer, and neither waits for the other at the end.
void Crypt(Direction direction, std::span<std::byte> blocks, const BlowfishContext& context) {
    if (blocks.size() < ParallelFrom) {
        CryptOnThisThread(direction, blocks, context);
        return;
    }
    const std::size_t pieces = (blocks.size() + SharedPiece - 1) / SharedPiece;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t piece = next++; piece < pieces; piece = next++) {
            const std::size_t start = piece * SharedPiece;
            CryptOnThisThread(direction,
                              blocks.subspan(start, std::min(SharedPiece, blocks.size() - start)),
                              context);
        }
    };
    std::future<void> other;
    try {
        other = std::async(std::launch::async, work);
    } catch (const std::system_error&) {
        // no thread to be had: all on this one
    }
    work();
    if (other.valid()) {
        other.get();
    }
}

// A working buffer: at most one chunk of the file plus room for the padding, wiped when dropped
// since it holds plaintext. Two take turns: one is read into and ciphered while the other's
// content is being written.
class Buffer final {
public:
    Buffer(std::uint64_t fileSize, std::size_t chunkSize)
        : m_capacity(static_cast<std::size_t>(std::clamp<std::uint64_t>(
              (fileSize + 4 * Block) / Block * Block, 8 * Block, chunkSize))),
          m_bytes(m_capacity + 2 * Block) {}
    ~Buffer() { platform::SecureWipe(m_bytes); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::span<std::byte> Filled() { return std::span(m_bytes).first(m_filled); }
    std::string_view Text() const {
        return {reinterpret_cast<const char*>(m_bytes.data()), m_filled};
    }
    bool AtEnd() const { return m_atEnd; }

    void Append(std::string_view bytes) {
        std::memcpy(m_bytes.data() + m_filled, bytes.data(), bytes.size());
        m_filled += bytes.size();
    }
    // Reads until the buffer is full or the file ends. False when the read fails.
    bool Fill(platform::FileReader& reader) {
        const std::size_t wanted = m_capacity - m_filled;
        std::size_t got = 0;
        if (reader.Read(std::span(m_bytes).subspan(m_filled, wanted), got) != 0) {
            return false;
        }
        m_filled += got;
        m_atEnd = got < wanted;
        return true;
    }
    // Drops the first count bytes, moving the rest to the front.
    void Consume(std::size_t count) {
        std::memmove(m_bytes.data(), m_bytes.data() + count, m_filled - count);
        m_filled -= count;
    }
    // Starts over with carried, the unprocessed end of the other buffer, ahead of the next read.
    void Restart(std::string_view carried) {
        m_filled = 0;
        m_atEnd = false;
        Append(carried);
    }

private:
    std::size_t m_capacity;
    std::vector<std::byte> m_bytes;
    std::size_t m_filled = 0;
    bool m_atEnd = false;
};

std::span<const std::byte> Bytes(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

bool BeginsWithSignature(std::string_view text) {
    std::string ignored;
    return StripSignature(text.substr(0, CipherSignature.size()), ignored);
}

// The padding that AddPadding gives the whole text. It depends only on the text's length modulo
// the block size and on its last byte, and the final piece of the text shares both.
std::string PaddingFor(std::string_view end) {
    const std::size_t last = end.size() % Block == 0 ? Block : end.size() % Block;
    std::string padded;
    AddPadding(end.substr(end.size() - last), Block, padded);
    std::string padding = padded.substr(last);
    platform::SecureWipe(padded);
    return padding;
}

// How many of the deciphered bytes RemovePadding keeps. The padding lies within the last block
// and is judged by the byte before it, so the last two blocks of the text are all it needs.
std::size_t UnpaddedSize(std::string_view text) {
    const std::size_t tail = std::min(text.size(), 2 * Block);
    std::string unpadded;
    RemovePadding(text.substr(text.size() - tail), Block, unpadded);
    const std::size_t kept = text.size() - tail + unpadded.size();
    platform::SecureWipe(unpadded);
    return kept;
}

// The marker in the first block settles whether the key is right, as DecryptText's test after
// removing the padding does: padding never reaches into the marker, which ends in a line feed.
bool OpensWith(std::span<const std::byte> firstBlock, const BlowfishContext& context) {
    std::array<std::byte, Block> block{};
    std::memcpy(block.data(), firstBlock.data(), Block);
    DecryptBlocksInPlace(block, context);
    const bool opens = platform::EqualIgnoringCase(
        std::string_view(reinterpret_cast<const char*>(block.data()), EnvelopeMarker.size()),
        EnvelopeMarker);
    platform::SecureWipe(block);
    return opens;
}

BlowfishContext ContextFor(std::string_view key) {
    BlowfishContext context;
    BlowfishInit(key, context);
    return context;
}

} // namespace

StreamResult SealFile(std::string_view sourcePath, std::string_view protectedPath,
                      std::string_view key) {
    return detail::SealFile(sourcePath, protectedPath, key, StreamChunkSize);
}

OpenFileResult OpenProtectedFileTo(std::string_view protectedPath, std::string_view targetPath,
                                   std::string_view key) {
    return detail::OpenProtectedFileTo(protectedPath, targetPath, key, StreamChunkSize);
}

namespace detail {

StreamResult SealFile(std::string_view sourcePath, std::string_view protectedPath,
                      std::string_view key, std::size_t chunkSize) {
    if (chunkSize % Block != 0 || chunkSize < 8 * Block) {
        throw std::invalid_argument("The streaming buffer must be whole blocks, at least 8");
    }
    platform::FileReader reader;
    if (reader.Open(sourcePath) != 0) {
        return StreamResult::CannotRead;
    }
    const std::uint64_t size = reader.SizeAtOpen() + EnvelopeMarker.size();
    Buffer first(size, chunkSize);
    Buffer second(size, chunkSize);
    Buffer* buffer = &first;
    Buffer* spare = &second;
    buffer->Append(EnvelopeMarker);
    if (!buffer->Fill(reader)) {
        return StreamResult::CannotRead;
    }
    if (BeginsWithSignature(buffer->Text().substr(EnvelopeMarker.size()))) {
        return StreamResult::AlreadyProtected;
    }
    const BlowfishContext context = ContextFor(key);

    platform::ReplacingWriter writer;
    if (writer.Open(protectedPath) != 0 || writer.Write(Bytes(CipherSignature)) != 0) {
        return StreamResult::CannotWrite;
    }
    WriteBehind behind(writer);
    while (!buffer->AtEnd()) {
        // The buffer is full. Its last whole block stays behind: the end of the text decides the
        // padding, and that end may still be to come.
        const std::size_t ready = buffer->Filled().size() - Block;
        const auto blocks = buffer->Filled().first(ready);
        Crypt(Direction::Encrypt, blocks, context);
        if (!behind.Write(blocks)) {
            return StreamResult::CannotWrite;
        }
        spare->Restart(buffer->Text().substr(ready));
        if (!spare->Fill(reader)) {
            return StreamResult::CannotRead;
        }
        std::swap(buffer, spare);
    }
    std::string padding = PaddingFor(buffer->Text());
    buffer->Append(padding);
    const auto blocks = buffer->Filled();
    Crypt(Direction::Encrypt, blocks, context);
    if (!behind.Write(blocks) || !behind.Finish()) {
        return StreamResult::CannotWrite;
    }
    reader.Close();
    return writer.Commit() == 0 ? StreamResult::Done : StreamResult::CannotWrite;
}

OpenFileResult OpenProtectedFileTo(std::string_view protectedPath, std::string_view targetPath,
                                   std::string_view key, std::size_t chunkSize) {
    if (chunkSize % Block != 0 || chunkSize < 8 * Block) {
        throw std::invalid_argument("The streaming buffer must be whole blocks, at least 8");
    }
    OpenFileResult opened;
    platform::FileReader reader;
    if (reader.Open(protectedPath) != 0) {
        return opened;
    }
    Buffer first(reader.SizeAtOpen(), chunkSize);
    Buffer second(reader.SizeAtOpen(), chunkSize);
    Buffer* buffer = &first;
    Buffer* spare = &second;
    if (!buffer->Fill(reader)) {
        return opened;
    }
    if (BeginsWithSignature(buffer->Text())) {
        opened.signature = SignatureSeen::Yes;
        // The envelope starts after the signature; its blocks are counted from there.
        buffer->Consume(CipherSignature.size());
        if (!buffer->AtEnd() && !buffer->Fill(reader)) {
            opened.result = StreamResult::CannotRead;
            return opened;
        }
    }
    const BlowfishContext context = ContextFor(key);
    if (buffer->Filled().size() < Block || !OpensWith(buffer->Filled(), context)) {
        opened.result = StreamResult::WrongKey;
        return opened;
    }

    platform::ReplacingWriter writer;
    if (writer.Open(targetPath) != 0) {
        opened.result = StreamResult::CannotWrite;
        return opened;
    }
    WriteBehind behind(writer);
    std::size_t markerLeft = EnvelopeMarker.size(); // deciphered, but not part of the text
    while (!buffer->AtEnd()) {
        // The buffer is full; its last two whole blocks (and any partial one) stay behind for
        // the removal of the padding at the end.
        const std::size_t whole = buffer->Filled().size() / Block * Block;
        const auto blocks = buffer->Filled().first(whole - 2 * Block);
        Crypt(Direction::Decrypt, blocks, context);
        if (!behind.Write(blocks.subspan(markerLeft))) {
            opened.result = StreamResult::CannotWrite;
            return opened;
        }
        markerLeft = 0;
        spare->Restart(buffer->Text().substr(blocks.size()));
        if (!spare->Fill(reader)) {
            opened.result = StreamResult::CannotRead;
            return opened;
        }
        std::swap(buffer, spare);
    }
    // Whole blocks only: 1 to 7 trailing bytes are ignored.
    const auto blocks = buffer->Filled().first(buffer->Filled().size() / Block * Block);
    Crypt(Direction::Decrypt, blocks, context);
    const std::size_t kept = UnpaddedSize(buffer->Text().substr(0, blocks.size()));
    if (!behind.Write(blocks.first(kept).subspan(markerLeft)) || !behind.Finish()) {
        opened.result = StreamResult::CannotWrite;
        return opened;
    }
    reader.Close();
    opened.result = writer.Commit() == 0 ? StreamResult::Done : StreamResult::CannotWrite;
    return opened;
}

} // namespace detail
} // namespace cryptbf
