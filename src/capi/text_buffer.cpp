/*
 * Keeps each text in one malloc block: a size header, the bytes, then a NUL. Callers hold a
 * pointer just past the header, and release steps back by the same distance to find the size and
 * the block's start. A pointer from NewText therefore has to go to FreeText, not to free.
 */
#include "text_buffer.h"

#include "platform/secure_wipe.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>

namespace cryptbf::capi {
namespace {

// The header keeps the text itself aligned as malloc would align it.
constexpr std::size_t HeaderSize = alignof(std::max_align_t) > sizeof(std::size_t)
                                       ? alignof(std::max_align_t)
                                       : sizeof(std::size_t);

std::byte* BlockOf(char* text) {
    return reinterpret_cast<std::byte*>(text) - HeaderSize;
}

} // namespace

char* NewText(std::string_view bytes) {
    // Without this check the sum below could wrap to a tiny allocation.
    if (bytes.size() > static_cast<std::size_t>(-1) - HeaderSize - 1) {
        throw std::bad_alloc();
    }
    auto* const block = static_cast<std::byte*>(std::malloc(HeaderSize + bytes.size() + 1));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    const std::size_t size = bytes.size();
    std::memcpy(block, &size, sizeof size);
    char* const text = reinterpret_cast<char*>(block + HeaderSize);
    if (!bytes.empty()) {
        std::memcpy(text, bytes.data(), bytes.size());
    }
    text[bytes.size()] = '\0';
    return text;
}

void FreeText(char* text) noexcept {
    if (text == nullptr) {
        return;
    }
    std::byte* const block = BlockOf(text);
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    // Covers header, text and NUL: 16 + 5 + 1 = 22 bytes for a five-byte text behind a 16-byte
    // header.
    platform::SecureWipe(std::span<std::byte>(block, HeaderSize + size + 1));
    std::free(block);
}

} // namespace cryptbf::capi
