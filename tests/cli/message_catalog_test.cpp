// The compiled message catalog as msgfmt writes it, in either byte order, and catalogs that
// point outside themselves.
#include "cli/message_catalog.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf::cli {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Overwrites 4 bytes that must already exist; the string is not grown. 0x950412DE becomes DE 12 04
// 95 in little-endian order and 95 04 12 DE in big-endian.
void PutWord(std::string& bytes, std::size_t at, std::uint32_t word, bool bigEndian) {
    for (int i = 0; i < 4; ++i) {
        const int shift = bigEndian ? 24 - 8 * i : 8 * i;
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((word >> shift) & 0xFFU);
    }
}

// A catalog laid out as msgfmt lays it out: header, the two tables, then the strings.
std::string CatalogOf(const Entries& entries, bool bigEndian = false) {
    const auto count = static_cast<std::uint32_t>(entries.size());
    // The header takes 28 bytes and each table 8 per entry, a length and an offset. Three entries
    // put the tables at 28 and 52 and the first string at 76. Header words not set below stay
    // zero.
    const std::uint32_t originals = 28;
    const std::uint32_t translations = originals + 8 * count;
    std::string bytes(translations + 8 * count, '\0');
    // A reader learns the file's byte order from how this number appears.
    PutWord(bytes, 0, 0x950412DEU, bigEndian);
    PutWord(bytes, 8, count, bigEndian);
    PutWord(bytes, 12, originals, bigEndian);
    PutWord(bytes, 16, translations, bigEndian);
    for (std::uint32_t i = 0; i < count; ++i) {
        for (const bool translated : {false, true}) {
            const std::string& text = translated ? entries[i].second : entries[i].first;
            const std::uint32_t table = translated ? translations : originals;
            PutWord(bytes, table + 8 * i, static_cast<std::uint32_t>(text.size()), bigEndian);
            // The offset is the size before the text is appended, so this must come first. The
            // closing zero byte is not counted in the length.
            PutWord(bytes, table + 8 * i + 4, static_cast<std::uint32_t>(bytes.size()), bigEndian);
            bytes += text;
            bytes.push_back('\0');
        }
    }
    return bytes;
}

// Keep these sorted by original text: the catalog format requires that order, and CatalogOf writes
// them as given.
const Entries CatalogEntries{
    {"", "Content-Type: text/plain; charset=UTF-8\n"},
    {"cannot read {0}: {1}", "не удаётся прочитать {0}: {1}"},
    {"untranslated", ""},
};

TEST(MessageCatalog, FindsTranslationsInEitherByteOrder) {
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        const auto catalog = MessageCatalog::Parse(CatalogOf(CatalogEntries, bigEndian));
        ASSERT_TRUE(catalog.has_value());
        const std::string* found = catalog->Find("cannot read {0}: {1}");
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, "не удаётся прочитать {0}: {1}");
        // The header and an empty translation are no texts to show.
        EXPECT_EQ(catalog->Find(""), nullptr);
        EXPECT_EQ(catalog->Find("untranslated"), nullptr);
        // The start of an existing message is not a match.
        EXPECT_EQ(catalog->Find("cannot read"), nullptr);
    }
}

TEST(MessageCatalog, RefusesWhatIsNoCatalogOrPointsOutsideItself) {
    const std::string good = CatalogOf(CatalogEntries);
    std::string wrongMagic = good;
    wrongMagic[0] = 'x';
    std::string stringBeyondTheEnd = good;
    // 28 + 8 + 4 = 40 is the offset word of the second original. Its 20 bytes now begin exactly
    // where the file ends. The byte order must be the one good was built with.
    PutWord(stringBeyondTheEnd, 28 + 8 + 4, static_cast<std::uint32_t>(good.size()), false);
    std::string hugeCount = good;
    // At 8 bytes an entry each table would take 0x80000000 bytes, and both together 2^32, which is
    // zero in 32-bit arithmetic; a size check done in that width would not notice.
    PutWord(hugeCount, 8, 0x10000000U, false);
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"shorter than its header", good.substr(0, 12)},
        {"wrong magic number", wrongMagic},
        {"a string beyond the end", stringBeyondTheEnd},
        {"more entries than bytes", hugeCount},
        {"cut in its strings", good.substr(0, good.size() - 8)},
    };
    // The last case loses the two closing zero bytes and six letters of "untranslated", so that
    // string runs past the end while the header and tables stay whole.
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(MessageCatalog::Parse(bytes).has_value());
    }
}

} // namespace
} // namespace cryptbf::cli
