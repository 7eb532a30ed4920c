/*
 * Tests the whole-text way of protecting a file: a ten-byte signature followed by the encrypted
 * envelope. StripSignature is checked on strings alone, while the SaveProtectedFile tests write
 * into a temporary folder and look at the raw bytes on disk. To open a file again, a test reads
 * it, strips the signature and only then passes the rest to DecryptText with the same key.
 */
#include "cipher/envelope.h"
#include "container/protected_file.h"
#include "temp_dir.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

using namespace std::string_literals;
using test::TempDir;

// Put into the output before the call, so a refusal that cleared or changed it would show.
constexpr std::string_view Untouched = "untouched";

TEST(StripSignature, RecognisesTheSignatureAtTheStartInAnyLetterCase) {
    struct StripCase {
        const char* name;
        std::string text;
        bool recognised;
        std::string body; // when recognised
    };
    // The s suffix keeps the bytes after \x00; a plain literal would end the string there.
    const StripCase cases[] = {
        {"signature alone", "<crypt:bf>", true, ""},
        {"signature and body", "<crypt:bf>\x01\x00\xFF"s, true, "\x01\x00\xFF"s},
        {"capitals", "<CRYPT:BF>body", true, "body"},
        {"mixed case", "<CrYpT:bF>body", true, "body"},
        {"line break after the signature stays in the body", "<crypt:bf>\r\nbody", true,
         "\r\nbody"},
        {"nine characters", "<crypt:bf", false, ""},
        {"empty text", "", false, ""},
        {"blank before", " <crypt:bf>body", false, ""},
        {"line break before", "\r\n<crypt:bf>body", false, ""},
        {"other punctuation", "<crypt;bf>body", false, ""},
        {"plain INI text", "[main]\r\nkey=value\r\n", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body(Untouched);
        EXPECT_EQ(StripSignature(c.text, body), c.recognised);
        EXPECT_EQ(body, c.recognised ? c.body : std::string(Untouched));

        // The callers pass one string as text and body.
        std::string same = c.text;
        // On refusal the shared string must keep its whole text, not become empty.
        EXPECT_EQ(StripSignature(same, same), c.recognised);
        EXPECT_EQ(same, c.recognised ? c.body : c.text);
    }
}

class SaveProtectedFileTest : public ::testing::Test {
protected:
    std::string Path() const { return m_dir.File("MyIni.Key"); }
    std::string Written() const { return test::ReadBytes(m_dir.Path() / "MyIni.Key"); }

    TempDir m_dir;
};

TEST_F(SaveProtectedFileTest, EmptyTextIsTheSignatureAndOneBlock) {
    ASSERT_TRUE(SaveProtectedFile(Path(), "", "password"));
    const std::string file = Written();
    // 10 signature bytes and one block of 8, which already holds the 5 marker bytes.
    EXPECT_EQ(file.size(), 18U);
    EXPECT_EQ(file.substr(0, 10), "<crypt:bf>"); // written in lower case
}

TEST_F(SaveProtectedFileTest, OpensAgainToTheSameBytes) {
    // With the 5 marker bytes in front, "abc" fills a block of 8 exactly. The texts ending in zero
    // or 0x01 bytes check that removing the padding takes none of the text with it.
    const std::string texts[] = {
        "[main]\r\nServer=10.0.0.1\r\nPass=\xCF\xE0\xF0\xEE\xEB\xFC\r\n",
        "nul\0inside\0"s,
        "\0"s,
        "abc",
        std::string(10000, '\x01'),
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.size());
        ASSERT_TRUE(SaveProtectedFile(Path(), text, "ключ\0key"s));

        std::string content = Written();
        ASSERT_TRUE(StripSignature(content, content));
        EXPECT_EQ(content.size() % EnvelopeBlockSize, 0U);
        std::string opened;
        ASSERT_TRUE(DecryptText(content, "ключ\0key"s, opened));
        EXPECT_EQ(opened, text);
    }
}

TEST_F(SaveProtectedFileTest, CapitalSignatureOpensLikeTheLowerCaseOne) {
    ASSERT_TRUE(SaveProtectedFile(Path(), "a=1", "k"));
    std::string content = Written();
    // Both spellings are 10 bytes long, so the envelope behind them does not move.
    content.replace(0, 10, "<CRYPT:BF>");

    ASSERT_TRUE(StripSignature(content, content));
    std::string opened;
    ASSERT_TRUE(DecryptText(content, "k", opened));
    EXPECT_EQ(opened, "a=1");
}

TEST_F(SaveProtectedFileTest, SealingTwiceGivesIdenticalFiles) {
    ASSERT_TRUE(SaveProtectedFile(Path(), "a=1\r\n", "k"));
    const std::string first = Written();
    ASSERT_TRUE(SaveProtectedFile(Path(), "a=1\r\n", "k"));
    // Holds only while nothing random or time-dependent goes into the file.
    EXPECT_EQ(Written(), first);
}

TEST_F(SaveProtectedFileTest, ReplacesAnExistingFileWhole) {
    // Longer than the 18 bytes written next, so a leftover tail would show in the size.
    test::WriteBytes(m_dir.Path() / "MyIni.Key", std::string(1000, 'x'));
    ASSERT_TRUE(SaveProtectedFile(Path(), "", "k"));
    EXPECT_EQ(Written().size(), 18U);
}

TEST_F(SaveProtectedFileTest, EmptyKeyThrowsAndWritesNothing) {
    test::WriteBytes(m_dir.Path() / "MyIni.Key", "old");
    try {
        SaveProtectedFile(Path(), "text", "");
        // FAIL returns from the test, so the last check runs only after the expected exception.
        FAIL() << "no error for an empty key";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Zero length key");
    }
    EXPECT_EQ(Written(), "old");
}

TEST_F(SaveProtectedFileTest, PathThatCannotBeWrittenGivesFalse) {
    // A missing parent folder is reported by the return value, not by an exception, and is not
    // created.
    EXPECT_FALSE(SaveProtectedFile(m_dir.File("absent/MyIni.Key"), "text", "k"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "absent"));
}

} // namespace
} // namespace cryptbf
