/*
 * Checks padding, sealing and opening from several sides: known answers in two vector files, a
 * second implementation, and properties such as round trips over texts built in loops. The
 * envelope vectors give the library and the naive code the same key and bytes, so a mismatch shows
 * which of the two departs from the file. The other tests build their own inputs and share no
 * state. Several preload the output with "untouched", which tells an output left alone after a
 * refusal from one that was cleared or rewritten.
 */
#include "cipher/envelope.h"
#include "naive_blowfish.h"
#include "vector_file.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

using namespace std::string_literals;

// Pad records run both ways, since what padding adds must come off again. Unpad records run one
// way, so their input may be bytes that padding would not produce.
TEST(PaddingVectors, MatchTheFile) {
    for (const auto& record : test::ReadVectorFile("padding.vec")) {
        SCOPED_TRACE(record.where);
        const std::size_t block = std::stoul(record.Value("Block"));
        const std::string in = record.Bytes("In");
        const std::string out = record.Bytes("Out");
        std::string result;
        if (record.section == "Pad") {
            AddPadding(in, block, result);
            EXPECT_EQ(result, out);
            RemovePadding(out, block, result);
            EXPECT_EQ(result, in);
        } else {
            ASSERT_EQ(record.section, "Unpad");
            RemovePadding(in, block, result);
            EXPECT_EQ(result, out);
        }
    }
}

// A text sealed or opened in pieces is padded and unpadded from its end alone: that end must give
// what the whole text gives.
TEST(Padding, TheEndOfATextGivesTheWholeTextsResult) {
    std::vector<std::string> texts = {"\0"s, "\1"s, "x"s};
    // At sizes divisible by three the whole text is one repeated byte; at the others a run of 'a'
    // comes before the last byte. This gives runs both shorter and longer than a block of 8.
    for (std::size_t size = 2; size <= 25; ++size) {
        for (const char last : {'\0', '\1', 'x'}) {
            texts.push_back(std::string(size - 1, size % 3 == 0 ? last : 'a') + last);
        }
    }
    for (const auto& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        std::string padded;
        AddPadding(text, 8, padded);
        // Starts move by whole blocks because the padding count depends on the size modulo 8: a
        // 10-byte text leaves 2 bytes at start 8, and both need 6 more. The tail is never empty
        // here, so its last byte is the text's own.
        for (std::size_t start = 0; start < text.size(); start += 8) {
            const Padding padding = PaddingFor(std::string_view(text).substr(start), 8);
            EXPECT_EQ(text + std::string(padding.count, padding.byte), padded) << start;
        }
        // Unpadding the padded text, and any text at all (the wrong key's bytes too).
        for (const std::string& whole : {padded, text}) {
            std::string unpadded;
            RemovePadding(whole, 8, unpadded);
            // Removal compares the last byte with up to 8 bytes before it, as the naive Unpad
            // shows, so a tail needs 9 bytes to give the whole text's answer. For 16 bytes the
            // starts are 0 to 7; start 0 is tried at any size.
            for (std::size_t start = 0; start == 0 || whole.size() - start >= 9; ++start) {
                EXPECT_EQ(start + UnpaddedSize(std::string_view(whole).substr(start), 8),
                          unpadded.size())
                    << start;
            }
        }
    }
}

TEST(EnvelopeVectors, MatchTheLibraryAndTheNaiveImplementation) {
    for (const auto& record : test::ReadVectorFile("envelope.vec")) {
        SCOPED_TRACE(record.where);
        const std::string key = record.Bytes("Key");
        if (record.section == "Refused") {
            const std::string& error = record.Value("Error");
            const std::string text = record.Bytes("Text");
            const std::string envelope = record.Bytes("Envelope");
            const std::function<void(std::string&)> operations[] = {
                [&](std::string& out) { EncryptText(text, key, out); },
                [&](std::string& out) { DecryptText(envelope, key, out); },
                [&](std::string& out) { EncryptRaw(text, key, out); },
                [&](std::string& out) { DecryptRaw(envelope, key, out); },
            };
            for (const auto& operation : operations) {
                // Refilled for each operation, so that an output changed by one cannot hide behind
                // the next.
                std::string out = "untouched";
                try {
                    operation(out);
                    ADD_FAILURE() << "the key was accepted";
                } catch (const std::runtime_error& thrown) {
                    EXPECT_EQ(thrown.what(), error);
                }
                EXPECT_EQ(out, "untouched");
            }
            continue;
        }
        const std::string envelope = record.Bytes("Envelope");
        // The left side must come first: Value throws on a missing field, and a Seal record need
        // not carry Opens.
        const bool opens = record.section == "Seal" || record.Value("Opens") == "true";
        std::string text;
        EXPECT_EQ(DecryptText(envelope, key, text), opens);
        EXPECT_EQ(EnvelopeOpensWith(envelope, key), opens) << "the first block alone tells";
        std::string naiveText;
        EXPECT_EQ(test::NaiveDecryptText(envelope, key, naiveText), opens);
        // Text may be left out of an Open record. Where given it is compared even if the envelope
        // does not open; NaiveDecryptText then returns the decrypted bytes without their padding.
        if (record.Has("Text")) {
            EXPECT_EQ(text, record.Bytes("Text"));
            EXPECT_EQ(naiveText, record.Bytes("Text"));
        }
        // Sealing the same text under the same key gives the same bytes, so the result can be
        // compared with the file directly.
        if (record.section == "Seal") {
            std::string sealed;
            EncryptText(record.Bytes("Text"), key, sealed);
            EXPECT_EQ(sealed, envelope);
            EXPECT_EQ(test::NaiveEncryptText(record.Bytes("Text"), key), envelope);
        } else {
            ASSERT_EQ(record.section, "Open");
        }
    }
}

TEST(Envelope, EveryTextComesBackExactly) {
    const std::string key = "password";
    std::vector<std::string> texts = {""s, "\0"s, "\1"s, "a\0b\0c"s, "\0\0\0\0\0\0\0\0\0\0"s};
    for (std::size_t run = 1; run <= 20; ++run) {
        texts.push_back("text" + std::string(run, '\0'));
        texts.push_back("text" + std::string(run, '\1'));
        texts.push_back(std::string(run, '\1') + std::string(run, '\0'));
        texts.push_back(std::string(run, 'x'));
    }
    for (const auto& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        std::string envelope;
        EncryptText(text, key, envelope);
        EXPECT_EQ(envelope.size() % 8, 0u);
        // The marker adds 5 bytes and padding 0 to 8. "text" with 7 zero bytes makes 11 + 5 = 16,
        // a full block that ends in zero, so 8 more are added and the size is 24 = 11 + 13. Three
        // 'x' make exactly 8 = 3 + 5.
        EXPECT_GE(envelope.size(), text.size() + 5);
        EXPECT_LE(envelope.size(), text.size() + 13);

        std::string opened;
        ASSERT_TRUE(DecryptText(envelope, key, opened));
        EXPECT_EQ(opened, text);

        std::string raw;
        EncryptRaw(text, key, raw);
        DecryptRaw(raw, key, opened);
        EXPECT_EQ(opened, text);
    }
}

// The keys differ from the right one in case, length or order. Just the returned flag is checked,
// because a failed opening may still write what came out of the cipher.
TEST(Envelope, WrongKeysDoNotOpenIt) {
    std::string envelope;
    EncryptText("[Main]\r\nServer=10.0.0.1\r\n", "password", envelope);
    // Not "passwordpassword": a key written twice is the same key.
    for (const char* key : {"Password", "passwor", "password ", "p", "drowssap"}) {
        std::string text = "untouched";
        EXPECT_FALSE(DecryptText(envelope, key, text)) << key;
    }
}

TEST(Envelope, ExtraBytesAfterItAreIgnored) {
    std::string envelope;
    EncryptText("some text", "key", envelope);
    // The 9-byte text and the marker make 14 bytes, padded to 16. Up to 7 more give at most 23,
    // still two whole blocks; an eighth would complete a third block and change the result.
    for (std::size_t extra = 1; extra <= 7; ++extra) {
        std::string text;
        ASSERT_TRUE(DecryptText(envelope + std::string(extra, '\x5c'), "key", text)) << extra;
        EXPECT_EQ(text, "some text");
    }
}

// Below 8 bytes there is no whole block to decrypt. Unlike a refused key, this clears the output
// instead of leaving it alone.
TEST(Envelope, ShortInputsOpenToNothing) {
    for (std::size_t size = 0; size < 8; ++size) {
        std::string text = "untouched";
        EXPECT_FALSE(DecryptText(std::string(size, 'e'), "key", text)) << size;
        EXPECT_TRUE(text.empty());
        text = "untouched";
        DecryptRaw(std::string(size, 'e'), "key", text);
        EXPECT_TRUE(text.empty());
    }
}

// Each operation with its input (and for the envelope operations, its key) in the very
// variable that receives the result must give what it gives with separate variables.
TEST(Envelope, OutputMayBeTheInputVariable) {
    const std::string key = "key";
    // The trailing zero bytes make the padding use the other filler byte, so a result padded from
    // the wrong last byte would show.
    const std::string text = "abc\0\0"s;
    std::string sealed;
    EncryptText(text, key, sealed);
    std::string raw;
    EncryptRaw(text, key, raw);
    std::string padded;
    AddPadding(text, 8, padded);

    using Operation = std::function<void(std::string_view, std::string_view, std::string&)>;
    const struct {
        const char* name;
        std::string input;
        // False for the padding operations, whose wrappers drop the key and fix the block at 8;
        // the key-aliasing step is then skipped.
        bool takesKey;
        Operation operation;
    } cases[] = {
        {"EncryptText", text, true, EncryptText},
        {"DecryptText", sealed, true,
         [](auto in, auto k, auto& out) { EXPECT_TRUE(DecryptText(in, k, out)); }},
        {"EncryptRaw", text, true, EncryptRaw},
        {"DecryptRaw", raw, true, DecryptRaw},
        {"AddPadding", text, false, [](auto in, auto, auto& out) { AddPadding(in, 8, out); }},
        {"RemovePadding", padded, false,
         [](auto in, auto, auto& out) { RemovePadding(in, 8, out); }},
    };
    for (const auto& [name, input, takesKey, operation] : cases) {
        SCOPED_TRACE(name);
        std::string expected;
        operation(input, key, expected);

        // The input view now points into the string being written, so an operation that cleared or
        // regrew its output before it had finished reading would give a different result.
        std::string same = input;
        operation(same, key, same);
        EXPECT_EQ(same, expected);
        if (takesKey) {
            same = key;
            operation(input, same, same);
            EXPECT_EQ(same, expected);
        }
    }
}

// The refusal must come before any write: the one output string passes through two throwing calls
// and still holds its first value.
TEST(Envelope, ZeroBlockSizeIsRefused) {
    std::string out = "untouched";
    EXPECT_THROW(AddPadding("abc", 0, out), std::runtime_error);
    EXPECT_THROW(RemovePadding("abc", 0, out), std::runtime_error);
    EXPECT_THROW(PaddingFor("abc", 0), std::runtime_error);
    EXPECT_THROW(UnpaddedSize("abc", 0), std::runtime_error);
    EXPECT_EQ(out, "untouched");
}

} // namespace
} // namespace cryptbf
