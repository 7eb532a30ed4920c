// A text shown on a console as characters: the encoding its first bytes settle, whatever pieces
// it comes in.
#include "cli/text_decoder.h"

#include <string>

#include <gtest/gtest.h>

namespace cryptbf::cli {
namespace {

// "Имя=Значение" with a line end, and one character beyond the first plane for UTF-16's pairs.
const std::string Shown = "Имя=Значение\r\n\xF0\x9F\x94\x91";

TEST(TextDecoder, EveryEncodingGivesTheSameCharactersWhereverThePiecesSplit) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        // The system's code page (1251 here and in the Russian set-up).
        {"code page", "\xC8\xEC\xFF=\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5\r\n", "Имя=Значение\r\n"},
        {"a byte the code page leaves undefined", "a\x98z", "a\xEF\xBF\xBDz"},
        {"UTF-8 after its mark", "\xEF\xBB\xBF" + Shown, Shown},
        {"UTF-16LE after its mark",
         std::string("\xFF\xFE\x18\x04\x3C\x04\x4F\x04=\x00\x17\x04\x3D\x04\x30\x04\x47\x04\x35\x04"
                     "\x3D\x04\x38\x04\x35\x04\r\x00\n\x00\x3D\xD8\x11\xDD",
                     34),
         Shown},
        {"UTF-16BE after its mark",
         std::string("\xFE\xFF\x04\x18\x04\x3C\x04\x4F\x00=\x04\x17\x04\x3D\x04\x30\x04\x47\x04\x35"
                     "\x04\x3D\x04\x38\x04\x35\x00\r\x00\n\xD8\x3D\xDD\x11",
                     34),
         Shown},
        {"UTF-16 cut short after a high half", std::string("\xFF\xFEz\x00\x3D\xD8", 6),
         "z\xEF\xBF\xBD"},
        {"a text shorter than any mark", "\xEF\xBB", "\xD0\xBF\xC2\xBB"},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
            SCOPED_TRACE("split at " + std::to_string(split));
            TextDecoder decoder;
            std::string text = decoder.Decode(std::string_view(c.bytes).substr(0, split));
            text += decoder.Decode(std::string_view(c.bytes).substr(split));
            text += decoder.Finish();
            EXPECT_EQ(text, c.shown);
        }
    }
}

} // namespace
} // namespace cryptbf::cli
