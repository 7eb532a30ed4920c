#include "cipher/envelope.h"

#include "cipher/block_cipher.h"
#include "cipher/wiping_string.h"
#include "platform/case_compare.h"
#include "platform/secure_wipe.h"

#include <span>
#include <stdexcept>

namespace cryptbf {
namespace {

void RequireBlockSize(std::size_t blockSize) {
    if (blockSize == 0) {
        throw std::runtime_error("The padding block size must be at least 1");
    }
}

// Appends the padding in place.
void AppendPadding(std::string& text, std::size_t blockSize) {
    const Padding padding = PaddingFor(text, blockSize);
    text.append(padding.count, padding.byte);
}

// The envelope's only key check: the marker, in any letter case, begins the deciphered bytes. It
// fits in the first block and padding never reaches into it (the marker ends in a line feed), so
// the first deciphered block tells it.
bool BeginsWithMarker(std::string_view opened) {
    return platform::EqualIgnoringCase(opened.substr(0, EnvelopeMarker.size()), EnvelopeMarker);
}

// The context is built first so that an empty key throws before anything else happens.
BlowfishContext ContextFor(std::string_view key) {
    BlowfishContext context;
    BlowfishInit(key, context);
    return context;
}

// Pads prefix + text and enciphers it into ciphertext.
void Seal(std::string_view prefix, std::string_view text, std::string_view key,
          std::string& ciphertext) {
    const BlowfishContext context = ContextFor(key);
    std::string sealed;
    // Reserved up front, so no reallocation leaves a copy of the plaintext in freed memory.
    sealed.reserve(prefix.size() + text.size() + EnvelopeBlockSize);
    sealed.append(prefix).append(text);
    AppendPadding(sealed, EnvelopeBlockSize);
    EncryptBlocksInPlace(std::as_writable_bytes(std::span(sealed)), context);
    detail::ReplaceWiping(ciphertext, sealed);
}

// Deciphers the whole blocks of ciphertext and removes the padding.
std::string Open(std::string_view ciphertext, std::string_view key) {
    const BlowfishContext context = ContextFor(key);
    std::string opened(ciphertext.substr(0, ciphertext.size() - ciphertext.size() % 8));
    DecryptBlocksInPlace(std::as_writable_bytes(std::span(opened)), context);
    detail::ResizeWiping(opened, UnpaddedSize(opened, EnvelopeBlockSize));
    return opened;
}

} // namespace

// An empty text is never given padding: the empty result still is a multiple of the block size
// and unpads to itself.
Padding PaddingFor(std::string_view text, std::size_t blockSize) {
    RequireBlockSize(blockSize);
    if (text.empty()) {
        return {};
    }
    const auto last = static_cast<unsigned char>(text.back());
    std::size_t count = (blockSize - text.size() % blockSize) % blockSize;
    if (count == 0 && last <= 0x01) {
        // Without a whole block of padding this text would lose its own last bytes on unpadding.
        count = blockSize;
    }
    return {count, last == 0x00 ? '\x01' : '\x00'};
}

std::size_t UnpaddedSize(std::string_view text, std::size_t blockSize) {
    RequireBlockSize(blockSize);
    if (text.empty()) {
        return 0;
    }
    const char last = text.back();
    if (static_cast<unsigned char>(last) >= 0x02) {
        return text.size();
    }
    const std::size_t lastIndex = text.size() - 1;
    for (std::size_t back = 1; back <= blockSize && back <= lastIndex; ++back) {
        if (text[lastIndex - back] != last) {
            return lastIndex - back + 1;
        }
    }
    return text.size();
}

void AddPadding(std::string_view text, std::size_t blockSize, std::string& padded) {
    RequireBlockSize(blockSize);
    std::string local;
    local.reserve(text.size() + blockSize);
    local.append(text);
    AppendPadding(local, blockSize);
    detail::ReplaceWiping(padded, local);
}

void RemovePadding(std::string_view text, std::size_t blockSize, std::string& unpadded) {
    std::string local(text.substr(0, UnpaddedSize(text, blockSize)));
    detail::ReplaceWiping(unpadded, local);
}

void EncryptRaw(std::string_view text, std::string_view key, std::string& ciphertext) {
    Seal({}, text, key, ciphertext);
}

void DecryptRaw(std::string_view ciphertext, std::string_view key, std::string& text) {
    std::string opened = Open(ciphertext, key);
    detail::ReplaceWiping(text, opened);
}

void EncryptText(std::string_view text, std::string_view key, std::string& envelope) {
    Seal(EnvelopeMarker, text, key, envelope);
}

bool DecryptText(std::string_view envelope, std::string_view key, std::string& text) {
    std::string opened = Open(envelope, key);
    if (!BeginsWithMarker(opened)) {
        detail::ReplaceWiping(text, opened);
        return false;
    }
    std::string content(std::string_view(opened).substr(EnvelopeMarker.size()));
    platform::SecureWipe(opened);
    detail::ReplaceWiping(text, content);
    return true;
}

bool EnvelopeOpensWith(std::string_view envelope, std::string_view key) {
    const BlowfishContext context = ContextFor(key);
    if (envelope.size() < EnvelopeBlockSize) {
        return false;
    }
    std::string block(envelope.substr(0, EnvelopeBlockSize));
    DecryptBlocksInPlace(std::as_writable_bytes(std::span(block)), context);
    const bool opens = BeginsWithMarker(block);
    platform::SecureWipe(block);
    return opens;
}

} // namespace cryptbf
