#include "stream_copy.h"

#include "platform/secure_wipe.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <span>

namespace cryptbf::platform {

StreamCopy::~StreamCopy() {
    for (auto& piece : m_pieces) {
        SecureWipe(std::as_writable_bytes(std::span(piece.get(), PieceSize)));
    }
}

std::shared_ptr<StreamCopy> StreamCopy::ContinuedFrom(const StreamCopy& other) {
    auto copy = std::make_shared<StreamCopy>();
    for (const auto& piece : other.m_pieces) {
        copy->m_pieces.push_back(std::make_unique<char[]>(PieceSize));
        std::memcpy(copy->m_pieces.back().get(), piece.get(), PieceSize);
    }
    copy->m_size = other.m_size;
    copy->m_ended = other.m_ended;
    return copy;
}

std::int32_t StreamCopy::ReadAll(const ReadCall& read, std::int32_t outOfMemory) {
    return ReadUpTo(read, std::numeric_limits<std::uint64_t>::max(), outOfMemory);
}

std::int32_t StreamCopy::ReadUpTo(const ReadCall& read, std::uint64_t limit,
                                  std::int32_t outOfMemory) {
    while (!m_ended && m_size < limit) {
        if (m_size % PieceSize == 0 && m_size / PieceSize == m_pieces.size()) {
            try {
                m_pieces.push_back(std::make_unique<char[]>(PieceSize));
            } catch (const std::bad_alloc&) {
                return outOfMemory;
            }
        }
        const auto used = static_cast<std::size_t>(m_size % PieceSize);
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(PieceSize - used, limit - m_size));
        std::size_t got = 0;
        const std::int32_t code = read(m_pieces.back().get() + used, wanted, got);
        m_size += got;
        if (code != 0) {
            return code;
        }
        m_ended = got < wanted;
    }
    return 0;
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
