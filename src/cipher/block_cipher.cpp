/*
 * Turns a key into cipher tables and runs whole 8-byte blocks through them. BlowfishInit fills a
 * context that the block functions then only read, so one context serves any number of calls in
 * both directions. Single blocks and bulk texts share the rounds of the kernel header, with the
 * direction fixed at compile time.
 */
#include "cipher/block_cipher.h"

#include "cipher/blowfish_kernel.h"
#include "cipher/blowfish_tables.h"
#include "cipher/wiping_string.h"
#include "platform/secure_wipe.h"

#include <stdexcept>
#include <utility>

namespace cryptbf {
namespace {

using detail::Direction;

template <Direction direction>
void CryptBlock(BlowfishBlock& block, const BlowfishContext& context) noexcept {
    std::uint32_t left[] = {block.Left};
    std::uint32_t right[] = {block.Right};
    detail::CryptLanes<direction>(left, right, context, std::make_index_sequence<1>{});
    block.Left = left[0];
    block.Right = right[0];
}

template <Direction direction>
void CryptText(std::string_view text, const BlowfishContext& context, std::string& result) {
    // Rounds down to whole blocks: 20 bytes of text give 16.
    const std::size_t size = text.size() - text.size() % 8;
    const auto input = std::as_bytes(std::span(text.data(), size));
    // Resizing result could move or overwrite the text still to be read, so an overlapping text is
    // worked on in a separate copy.
    if (detail::PointsInto(text, result)) {
        std::string local(text.substr(0, size));
        auto bytes = std::as_writable_bytes(std::span(local));
        detail::CryptBlocks<direction>(bytes, bytes, context);
        detail::ReplaceWiping(result, local);
        return;
    }
    detail::ResizeWiping(result, size);
    detail::CryptBlocks<direction>(input, std::as_writable_bytes(std::span(result)), context);
}

template <Direction direction>
void CryptInPlace(std::span<std::byte> blocks, const BlowfishContext& context) {
    // Checked before the first block is touched, so a refused buffer keeps its contents.
    if (blocks.size() % 8 != 0) {
        throw std::runtime_error("The buffer is not a whole number of 8-byte blocks");
    }
    detail::CryptBlocks<direction>(blocks, blocks, context);
}

} // namespace

BlowfishContext::~BlowfishContext() {
    platform::SecureWipe(std::as_writable_bytes(std::span(this, 1)));
}

const BlowfishContext& BlowfishInitialTables() {
    static const BlowfishContext tables = [] {
        BlowfishContext context;
        context.P = detail::InitialP;
        context.S = detail::InitialS;
        return context;
    }();
    return tables;
}

void BlowfishInit(std::string_view key, BlowfishContext& context) {
    if (key.empty()) {
        throw std::runtime_error("Zero length key");
    }
    // Starting from the constants makes the outcome depend on the key alone, even when the context
    // held another key.
    context.P = detail::InitialP;
    context.S = detail::InitialS;

    // The key is read cyclically, most significant byte first, so only its first 72 bytes count.
    std::size_t position = 0;
    for (auto& word : context.P) {
        std::uint32_t keyWord = 0;
        for (int byte = 0; byte < 4; ++byte) {
            // The cast keeps a byte of 0x80 or above from sign-extending over the bytes already
            // gathered. The two-byte key "AB" gives 0x41424142 for every word.
            keyWord = (keyWord << 8) | static_cast<unsigned char>(key[position]);
            position = position + 1 == key.size() ? 0 : position + 1;
        }
        word ^= keyWord;
    }

    // Starts as a zero block and is never reset: each encryption takes the previous output as
    // input and uses the table words replaced so far. The order of these loops therefore decides
    // the result: nine encryptions for the 18 P words, then two for each box.
    BlowfishBlock running;
    for (std::size_t i = 0; i < context.P.size(); i += 2) {
        BlowfishEncryptBlock(running, context);
        context.P[i] = running.Left;
        context.P[i + 1] = running.Right;
    }
    // Only entries 0..3 of each box are refreshed; the rest keep their initial values.
    for (auto& box : context.S) {
        for (std::size_t i = 0; i < 4; i += 2) {
            BlowfishEncryptBlock(running, context);
            box[i] = running.Left;
            box[i + 1] = running.Right;
        }
    }
    // The last output equals entries 2 and 3 of the final box, so it is key material too.
    platform::SecureWipe(std::as_writable_bytes(std::span(&running, 1)));
}

void BlowfishEncryptBlock(BlowfishBlock& block, const BlowfishContext& context) {
    CryptBlock<Direction::Encrypt>(block, context);
}

// Needs the same context as encryption; the kernel just takes the P words from 17 down to 0.
void BlowfishDecryptBlock(BlowfishBlock& block, const BlowfishContext& context) {
    CryptBlock<Direction::Decrypt>(block, context);
}

void EncryptBlocks(std::string_view text, const BlowfishContext& context, std::string& result) {
    CryptText<Direction::Encrypt>(text, context, result);
}

void DecryptBlocks(std::string_view text, const BlowfishContext& context, std::string& result) {
    CryptText<Direction::Decrypt>(text, context, result);
}

void EncryptBlocksInPlace(std::span<std::byte> blocks, const BlowfishContext& context) {
    CryptInPlace<Direction::Encrypt>(blocks, context);
}

void DecryptBlocksInPlace(std::span<std::byte> blocks, const BlowfishContext& context) {
    CryptInPlace<Direction::Decrypt>(blocks, context);
}

} // namespace cryptbf
