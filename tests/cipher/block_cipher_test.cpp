/*
 * Compares the library's Blowfish block functions with recorded vectors, with a plain second
 * implementation and with the library's own one-block operation applied block by block. ContextFor
 * expands a key into the P array and S boxes, and SameContext compares two such expansions, so
 * rules about keys are checked without encrypting anything. Functions that write to a result
 * string drop a partial last block, while the in-place ones throw on it. Random input comes from
 * generators with fixed seeds, so a failure repeats.
 */
#include "cipher/block_cipher.h"
#include "naive_blowfish.h"
#include "vector_file.h"

#include <cstring>
#include <new>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

BlowfishContext ContextFor(std::string_view key) {
    BlowfishContext context;
    BlowfishInit(key, context);
    return context;
}

bool SameContext(const BlowfishContext& a, const BlowfishContext& b) {
    return a.P == b.P && a.S == b.S;
}

std::string RandomBytes(std::mt19937& random, std::size_t size) {
    // Draws int and converts, because the standard does not allow char types for this
    // distribution.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(size, '\0');
    for (auto& c : bytes) {
        c = static_cast<char>(byte(random));
    }
    return bytes;
}

// The blocks one at a time through the one-block operation: the definition the bulk passes
// must match byte for byte.
std::string OneBlockAtATime(std::string_view text, const BlowfishContext& context,
                            void (*operation)(BlowfishBlock&, const BlowfishContext&)) {
    std::string result;
    // Stops at the last whole block, so 13 bytes give one block and the 5 left over are dropped.
    for (std::size_t at = 0; at + 8 <= text.size(); at += 8) {
        BlowfishBlock block;
        std::memcpy(&block.Left, text.data() + at, 4);
        std::memcpy(&block.Right, text.data() + at + 4, 4);
        operation(block, context);
        char bytes[8];
        std::memcpy(bytes, &block.Left, 4);
        std::memcpy(bytes + 4, &block.Right, 4);
        result.append(bytes, 8);
    }
    return result;
}

TEST(BlockVectors, MatchTheLibraryAndTheNaiveImplementation) {
    for (const auto& record : test::ReadVectorFile("blocks.vec")) {
        SCOPED_TRACE(record.where);
        const std::string key = record.Bytes("Key");
        const std::string in = record.Bytes("In");
        if (record.section == "Refused") {
            BlowfishContext context;
            // Makes the context differ from a fresh one, so clearing it on refusal would be
            // noticed as well as filling it.
            context.P[0] = 0x5A5A5A5A;
            const BlowfishContext before = context;
            try {
                BlowfishInit(key, context);
                ADD_FAILURE() << "the key was accepted";
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(error.what(), record.Value("Error"));
            }
            EXPECT_TRUE(SameContext(context, before)) << "the context was touched";
            continue;
        }
        ASSERT_EQ(record.section, "Encrypt");
        const std::string out = record.Bytes("Out");
        const BlowfishContext context = ContextFor(key);
        std::string result;
        EncryptBlocks(in, context, result);
        EXPECT_EQ(result, out);
        DecryptBlocks(out, context, result);
        // Dividing and multiplying by 8 rounds down to whole blocks: of 13 bytes, 8 come back.
        EXPECT_EQ(result, in.substr(0, in.size() / 8 * 8));

        const test::NaiveBlowfish naive(key);
        EXPECT_EQ(naive.EncryptBlocks(in), out);
        EXPECT_EQ(naive.DecryptBlocks(out), in.substr(0, in.size() / 8 * 8));
    }
}

TEST(BlockCipher, KeyScheduleMatchesTheNaiveOneForRandomKeys) {
    std::mt19937 random(7);
    // Takes 34 lengths from 1 to 100, so keys longer than the 72 bytes that count are covered too.
    for (std::size_t length = 1; length <= 100; length += 3) {
        const std::string key = RandomBytes(random, length);
        const BlowfishContext context = ContextFor(key);
        const test::NaiveBlowfish naive(key);
        EXPECT_EQ(context.P, naive.P()) << "key length " << length;
        EXPECT_EQ(context.S, naive.S()) << "key length " << length;
    }
}

TEST(BlockCipher, BulkPassesMatchOneBlockAtATime) {
    std::mt19937 random(11);
    const BlowfishContext context = ContextFor(RandomBytes(random, 16));
    std::vector<std::size_t> sizes;
    for (std::size_t blocks = 0; blocks <= 40; ++blocks) {
        sizes.push_back(8 * blocks);
        // Adds 1 to 7 stray bytes, a partial block that must change nothing: 9 blocks give 72 + 1
        // + 2 = 75 bytes.
        sizes.push_back(8 * blocks + 1 + blocks % 7);
    }
    // 100,003 blocks leave 3 over when taken 4, 8 or 16 at a time, so a pass working on such
    // groups has to handle the rest as well.
    sizes.push_back(8 * 100'003 + 5);
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string text = RandomBytes(random, size);
        const std::string expected = OneBlockAtATime(text, context, BlowfishEncryptBlock);
        std::string encrypted;
        EncryptBlocks(text, context, encrypted);
        ASSERT_EQ(encrypted, expected);

        std::string decrypted;
        DecryptBlocks(encrypted, context, decrypted);
        ASSERT_EQ(decrypted, OneBlockAtATime(encrypted, context, BlowfishDecryptBlock));
        ASSERT_EQ(decrypted, text.substr(0, size / 8 * 8));

        // Cut to whole blocks first, because the in-place functions throw on a partial one.
        std::string inPlace = text.substr(0, size / 8 * 8);
        EncryptBlocksInPlace(std::as_writable_bytes(std::span(inPlace)), context);
        ASSERT_EQ(inPlace, expected);
        DecryptBlocksInPlace(std::as_writable_bytes(std::span(inPlace)), context);
        ASSERT_EQ(inPlace, decrypted);
    }
}

TEST(BlockCipher, InPlaceRefusesAPartialBlock) {
    const BlowfishContext context = ContextFor("key");
    std::string buffer(12, 'x');
    EXPECT_THROW(EncryptBlocksInPlace(std::as_writable_bytes(std::span(buffer)), context),
                 std::runtime_error);
    EXPECT_THROW(DecryptBlocksInPlace(std::as_writable_bytes(std::span(buffer)), context),
                 std::runtime_error);
    // The 12 bytes hold one whole block and a half. The whole one must stay as it was too, so the
    // size has to be checked before any work.
    EXPECT_EQ(buffer, std::string(12, 'x'));
}

TEST(BlockCipher, ResultMayBeTheInputVariable) {
    const BlowfishContext context = ContextFor("key");
    const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string expected;
    EncryptBlocks(text, context, expected);

    std::string same = text;
    EncryptBlocks(same, context, same);
    EXPECT_EQ(same, expected);
    DecryptBlocks(same, context, same);
    EXPECT_EQ(same, text.substr(0, 32));

    // A view into the middle of the result variable.
    std::string middle = "--------" + text;
    // The input lies 8 bytes inside the string that receives the result, so resizing or filling
    // that string before the input is read would spoil it.
    EncryptBlocks(std::string_view(middle).substr(8), context, middle);
    EXPECT_EQ(middle, expected);
}

TEST(BlockCipher, ResultDropsWhatTheOutputHeldBefore) {
    const BlowfishContext context = ContextFor("key");
    std::string result(100, 'z');
    EncryptBlocks("01234567", context, result);
    EXPECT_EQ(result.size(), 8u);
    EncryptBlocks("", context, result);
    EXPECT_TRUE(result.empty());
}

// Two keys and whether they must expand to the same context.
struct KeyPair {
    const char* what;
    std::string a;
    std::string b;
    bool same;
};

// The key is repeated to fill the 18 words of the P array, and 18 * 4 is 72 bytes. So "secret" and
// "secretsecret" are one key, while "abc" and "abcab" part at the sixth byte, c against a.
TEST(KeySchedule, OnlyTheFirst72BytesOfTheCyclicKeyCount) {
    const std::string key72(72, 'k');
    std::string key72Changed = key72;
    key72Changed.back() = 'K';
    const std::string pairs80 = std::string(72, 'q') + "12345678";
    const KeyPair pairs[] = {
        {"a one-byte key is that byte in every position", "Z", "ZZZZ", true},
        {"a one-byte key vs 72 copies of it", "\x9c", std::string(72, '\x9c'), true},
        {"a key and the key written twice", "secret", "secretsecret", true},
        {"keys sharing their first 72 bytes", pairs80, std::string(72, 'q') + "abcdefgh", true},
        {"a 72-byte key and the same with more", key72, key72 + "more", true},
        {"the 72nd byte counts", key72, key72Changed, false},
        {"a cycle of another length", "abc", "abcab", false},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.what);
        EXPECT_EQ(SameContext(ContextFor(pair.a), ContextFor(pair.b)), pair.same);
    }
}

// Standard Blowfish goes on to replace every S box entry. Here entries 4 to 255 of each box keep
// their initial values, so a stock implementation cannot stand in for this one.
TEST(KeySchedule, ChangesOnlyThePArrayAndTheFirstFourEntriesOfEachBox) {
    const BlowfishContext& initial = BlowfishInitialTables();
    for (const std::string_view key : {std::string_view("a"), std::string_view("password"),
                                       std::string_view("\xff\x00\x01", 3)}) {
        SCOPED_TRACE(key);
        const BlowfishContext context = ContextFor(key);
        for (std::size_t i = 0; i < context.P.size(); ++i) {
            EXPECT_NE(context.P[i], initial.P[i]) << "P[" << i << "]";
        }
        for (std::size_t box = 0; box < 4; ++box) {
            for (std::size_t i = 0; i < 256; ++i) {
                if (i < 4) {
                    EXPECT_NE(context.S[box][i], initial.S[box][i]) << box << "/" << i;
                } else {
                    EXPECT_EQ(context.S[box][i], initial.S[box][i]) << box << "/" << i;
                }
            }
        }
    }
}

TEST(KeySchedule, ContextIsWipedWhenDropped) {
    alignas(BlowfishContext) unsigned char storage[sizeof(BlowfishContext)];
    // Built in a local array so that the bytes can still be looked at after the destructor, which
    // is called by hand and must not be followed by delete.
    auto* context = new (storage) BlowfishContext;
    BlowfishInit("secret", *context);
    context->~BlowfishContext();
    for (const unsigned char byte : storage) {
        ASSERT_EQ(byte, 0);
    }
}

} // namespace
} // namespace cryptbf
