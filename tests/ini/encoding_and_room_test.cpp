// What a text's first bytes say of its encoding, and the room a change of one value may need: a
// string reserved with MostBytesAdded never grows (and so never leaves the text behind in freed
// memory) whatever SetValue adds.
#include "ini/ini_text.h"
#include "ini_cases.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace cryptbf::ini {
namespace {

using namespace std::string_view_literals;

TEST(TextEncoding, TheFirstBytesTellIt) {
    const struct {
        std::string_view head;
        TextEncoding encoding;
    } cases[] = {
        {"\xEF\xBB\xBF[A]"sv, TextEncoding::Utf8},
        {"\xFF\xFE[\0"sv, TextEncoding::Utf16},
        {"\xFE\xFF\0["sv, TextEncoding::Utf16},
        {"\xEF\xBB"sv, TextEncoding::CodePage}, // a mark cut short is the code page's bytes
        {"\xFF"sv, TextEncoding::CodePage},
        {""sv, TextEncoding::CodePage},
        {"[\xCA\xE0\xF1\xF1\xE0]"sv, TextEncoding::CodePage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.head)));
        EXPECT_EQ(EncodingOf(c.head), c.encoding);
    }
}

// The most a change adds is reached by a new section after a last line without line end, in a
// text whose lines end in CR LF; no other change adds more.
TEST(SetValueRoom, NoChangeAddsMoreThanTheRoomAndTheLargestFillsIt) {
    const std::string text = "[A]\r\nx=1";
    const SetResult largest = SetValue(text, "Section", "key", "value");
    EXPECT_EQ(largest.text, "[A]\r\nx=1\r\n[Section]\r\nkey=value\r\n");
    EXPECT_EQ(largest.text.size(), text.size() + MostBytesAdded("Section", "key", "value"));

    for (const auto& c : cases::SetCases()) {
        SCOPED_TRACE(c.name);
        const SetResult result = SetValue(c.text, c.section, c.key, c.value);
        EXPECT_LE(result.text.size(), c.text.size() + MostBytesAdded(c.section, c.key, c.value));
    }
}

} // namespace
} // namespace cryptbf::ini
