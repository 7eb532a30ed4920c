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
    // Reads until the buffer is full or the file ends. 0, or the read's system error code.
    std::int32_t Fill(platform::FileReader& reader) {
        const std::size_t wanted = m_capacity - m_filled;
        std::size_t got = 0;
        if (const std::int32_t code =
                reader.Read(std::span(m_bytes).subspan(m_filled, wanted), got);
            code != 0) {
            return code;
        }
        m_filled += got;
        m_atEnd = got < wanted;
        return 0;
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

SealResult SealFile(std::string_view sourcePath, std::string_view protectedPath,
                    std::string_view key) {
    return detail::SealFile(sourcePath, protectedPath, key, StreamChunkSize);
}

OpenFileResult OpenProtectedFileTo(std::string_view protectedPath, std::string_view targetPath,
                                   std::string_view key) {
    return detail::OpenProtectedFileTo(protectedPath, targetPath, key, StreamChunkSize);
}

namespace detail {

SealResult SealFile(std::string_view sourcePath, std::string_view protectedPath,
                    std::string_view key, std::size_t chunkSize) {
    if (chunkSize % Block != 0 || chunkSize < 8 * Block) {
        throw std::invalid_argument("The streaming buffer must be whole blocks, at least 8");
    }
    const auto cannotRead = [](std::int32_t code) {
        return SealResult{StreamResult::CannotRead, code};
    };
    const auto cannotWrite = [](std::int32_t code) {
        return SealResult{StreamResult::CannotWrite, code};
    };
    platform::FileReader reader;
    if (const std::int32_t code = reader.Open(sourcePath); code != 0) {
        return cannotRead(code);
    }
    const std::uint64_t size = reader.SizeAtOpen() + EnvelopeMarker.size();
    Buffer first(size, chunkSize);
    Buffer second(size, chunkSize);
    Buffer* buffer = &first;
    Buffer* spare = &second;
    buffer->Append(EnvelopeMarker);
    if (const std::int32_t code = buffer->Fill(reader); code != 0) {
        return cannotRead(code);
    }
    if (BeginsWithSignature(buffer->Text().substr(EnvelopeMarker.size()))) {
        return {StreamResult::AlreadyProtected, 0};
    }
    const BlowfishContext context = ContextFor(key);

    platform::ReplacingWriter writer;
    std::int32_t code = writer.Open(protectedPath);
    if (code == 0) {
        code = writer.Write(Bytes(CipherSignature));
    }
    if (code != 0) {
        return cannotWrite(code);
    }
    WriteBehind behind(writer);
    while (!buffer->AtEnd()) {
        // The buffer is full. Its last whole block stays behind: the end of the text decides the
        // padding, and that end may still be to come.
        const std::size_t ready = buffer->Filled().size() - Block;
        const auto blocks = buffer->Filled().first(ready);
        Crypt(Direction::Encrypt, blocks, context);
        if (code = behind.Write(blocks); code != 0) {
            return cannotWrite(code);
        }
        spare->Restart(buffer->Text().substr(ready));
        if (code = spare->Fill(reader); code != 0) {
            return cannotRead(code);
        }
        std::swap(buffer, spare);
    }
    std::string padding = PaddingFor(buffer->Text());
    buffer->Append(padding);
    const auto blocks = buffer->Filled();
    Crypt(Direction::Encrypt, blocks, context);
    code = behind.Write(blocks);
    if (code == 0) {
        code = behind.Finish();
    }
    if (code != 0) {
        return cannotWrite(code);
    }
    reader.Close();
    if (code = writer.Commit(); code != 0) {
        return cannotWrite(code);
    }
    return {StreamResult::Done, 0};
}

OpenFileResult OpenProtectedFileTo(std::string_view protectedPath, std::string_view targetPath,
                                   std::string_view key, std::size_t chunkSize) {
    if (chunkSize % Block != 0 || chunkSize < 8 * Block) {
        throw std::invalid_argument("The streaming buffer must be whole blocks, at least 8");
    }
    OpenFileResult opened;
    const auto failed = [&opened](StreamResult result, std::int32_t code) {
        opened.result = result;
        opened.errorCode = code;
        return opened;
    };
    platform::FileReader reader;
    std::int32_t code = reader.Open(protectedPath);
    if (code != 0) {
        return failed(StreamResult::CannotRead, code);
    }
    Buffer first(reader.SizeAtOpen(), chunkSize);
    Buffer second(reader.SizeAtOpen(), chunkSize);
    Buffer* buffer = &first;
    Buffer* spare = &second;
    if (code = buffer->Fill(reader); code != 0) {
        return failed(StreamResult::CannotRead, code);
    }
    if (BeginsWithSignature(buffer->Text())) {
        opened.signature = SignatureSeen::Yes;
        // The envelope starts after the signature; its blocks are counted from there.
        buffer->Consume(CipherSignature.size());
        if (!buffer->AtEnd()) {
            if (code = buffer->Fill(reader); code != 0) {
                return failed(StreamResult::CannotRead, code);
            }
        }
    }
    const BlowfishContext context = ContextFor(key);
    if (buffer->Filled().size() < Block || !OpensWith(buffer->Filled(), context)) {
        return failed(StreamResult::WrongKey, 0);
    }

    platform::ReplacingWriter writer;
    if (code = writer.Open(targetPath); code != 0) {
        return failed(StreamResult::CannotWrite, code);
    }
    WriteBehind behind(writer);
    std::size_t markerLeft = EnvelopeMarker.size(); // deciphered, but not part of the text
    while (!buffer->AtEnd()) {
        // The buffer is full; its last two whole blocks (and any partial one) stay behind for
        // the removal of the padding at the end.
        const std::size_t whole = buffer->Filled().size() / Block * Block;
        const auto blocks = buffer->Filled().first(whole - 2 * Block);
        Crypt(Direction::Decrypt, blocks, context);
        if (code = behind.Write(blocks.subspan(markerLeft)); code != 0) {
            return failed(StreamResult::CannotWrite, code);
        }
        markerLeft = 0;
        spare->Restart(buffer->Text().substr(blocks.size()));
        if (code = spare->Fill(reader); code != 0) {
            return failed(StreamResult::CannotRead, code);
        }
        std::swap(buffer, spare);
    }
    // Whole blocks only: 1 to 7 trailing bytes are ignored.
    const auto blocks = buffer->Filled().first(buffer->Filled().size() / Block * Block);
    Crypt(Direction::Decrypt, blocks, context);
    const std::size_t kept = UnpaddedSize(buffer->Text().substr(0, blocks.size()));
    code = behind.Write(blocks.first(kept).subspan(markerLeft));
    if (code == 0) {
        code = behind.Finish();
    }
    if (code != 0) {
        return failed(StreamResult::CannotWrite, code);
    }
    reader.Close();
    if (code = writer.Commit(); code != 0) {
        return failed(StreamResult::CannotWrite, code);
    }
    opened.result = StreamResult::Done;
    return opened;
}

} // namespace detail
} // namespace cryptbf
