/*
 * Drains a stream into fixed-size pieces and serves any range of it afterwards. ReadAll appends
 * and CopyOut finds bytes by dividing an offset by PieceSize, so every piece before the last must
 * be full. The destructor wipes whole pieces, used or not.
 */
#include "stream_copy.h"

#include "platform/secure_wipe.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

namespace cryptbf::platform {

StreamCopy::~StreamCopy() {
    for (auto& piece : m_pieces) {
        SecureWipe(std::as_writable_bytes(std::span(piece.get(), PieceSize)));
    }
}

std::int32_t StreamCopy::ReadAll(const ReadCall& read, std::int32_t outOfMemory) {
    for (;;) {
        // A stream of exactly 1048576 bytes still gets a second piece, whose read of 0 bytes shows
        // the end.
        if (m_size % PieceSize == 0) {
            try {
                m_pieces.push_back(std::make_unique<char[]>(PieceSize));
            } catch (const std::bad_alloc&) {
                return outOfMemory;
            }
        }
        const auto used = static_cast<std::size_t>(m_size % PieceSize);
        std::size_t got = 0;
        const std::int32_t code = read(m_pieces.back().get() + used, PieceSize - used, got);
        // Counted before the error check, so bytes delivered ahead of a failure stay readable.
        m_size += got;
        if (code != 0) {
            return code;
        }
        if (got < PieceSize - used) {
            return 0;
        }
    }
}

std::size_t StreamCopy::CopyOut(std::uint64_t offset, char* text, std::size_t size) const {
    std::size_t copied = 0;
    while (copied < size && offset < m_size) {
        const auto piece = static_cast<std::size_t>(offset / PieceSize);
        const auto within = static_cast<std::size_t>(offset % PieceSize);
        // Stops at a piece's edge: 10 bytes from offset 1048570 come as 6, then 4.
        const auto count = static_cast<std::size_t>(
            std::min<std::uint64_t>({size - copied, PieceSize - within, m_size - offset}));
        std::memcpy(text + copied, m_pieces[piece].get() + within, count);
        copied += count;
        offset += count;
    }
    return copied;
}

} // namespace cryptbf::platform
