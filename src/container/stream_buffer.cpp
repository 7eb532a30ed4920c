#include "container/stream_buffer.h"

#include "container/protected_file.h"
#include "platform/secure_wipe.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <stdexcept>
#include <string>
#include <system_error>

namespace cryptbf::stream {
namespace {

// Below this a second thread costs more than it saves.
constexpr std::size_t ParallelFrom = std::size_t{256} << 10;
// What each thread takes at a time from a shared piece (whole blocks).
constexpr std::size_t SharedPiece = std::size_t{64} << 10;
static_assert(SharedPiece % Block == 0);

void CryptOnThisThread(Direction direction, std::span<std::byte> blocks,
                       const BlowfishContext& context) {
    if (direction == Direction::Encrypt) {
        EncryptBlocksInPlace(blocks, context);
    } else {
        DecryptBlocksInPlace(blocks, context);
    }
}

} // namespace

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

void CheckChunkSize(std::size_t chunkSize) {
    if (chunkSize % Block != 0 || chunkSize < 8 * Block) {
        throw std::invalid_argument("The streaming buffer must be whole blocks, at least 8");
    }
}

BlowfishContext ContextFor(std::string_view key) {
    BlowfishContext context;
    BlowfishInit(key, context);
    return context;
}

std::span<const std::byte> Bytes(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

bool BeginsWithSignature(std::string_view text) {
    std::string ignored;
    return StripSignature(text.substr(0, CipherSignature.size()), ignored);
}

Buffer::Buffer(std::uint64_t streamSize, std::size_t chunkSize)
    : m_capacity(static_cast<std::size_t>(std::clamp<std::uint64_t>(
          (streamSize + 4 * Block) / Block * Block, 8 * Block, chunkSize))),
      m_bytes(m_capacity + 2 * Block) {}

Buffer::~Buffer() {
    platform::SecureWipe(m_bytes);
}

void Buffer::Append(std::string_view bytes) {
    if (bytes.empty()) {
        return; // an empty view may have no address to copy from
    }
    std::memcpy(m_bytes.data() + m_filled, bytes.data(), bytes.size());
    m_filled += bytes.size();
}

void Buffer::AppendPadding() {
    const Padding padding = PaddingFor(Text(), Block);
    std::memset(m_bytes.data() + m_filled, padding.byte, padding.count);
    m_filled += padding.count;
}

std::int32_t Buffer::Fill(platform::FileReader& reader) {
    const std::size_t wanted = Room();
    std::size_t got = 0;
    if (const std::int32_t code = reader.Read(std::span(m_bytes).subspan(m_filled, wanted), got);
        code != 0) {
        return code;
    }
    m_filled += got;
    m_atEnd = got < wanted;
    return 0;
}

void Buffer::Truncate(std::size_t count) {
    m_filled = std::min(m_filled, count);
}

void Buffer::Consume(std::size_t count) {
    std::memmove(m_bytes.data(), m_bytes.data() + count, m_filled - count);
    m_filled -= count;
}

void Buffer::Restart(std::string_view carried) {
    m_filled = 0;
    m_atEnd = false;
    Append(carried);
}

} // namespace cryptbf::stream
