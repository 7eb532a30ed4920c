// The Windows comparison reads the bytes in the system ANSI code page, as the Windows tool did, so
// letters beyond ASCII fold too.
#include "platform/case_compare.h"

#include <string_view>
#include <windows.h>

#include <gtest/gtest.h>

namespace cryptbf::platform {
namespace {

TEST(EqualIgnoringCaseAnsi, FoldsCyrillicInCodePage1251) {
    if (GetACP() != 1251) {
        GTEST_SKIP() << "needs the ANSI code page 1251 (scripts/wine-test sets it)";
    }
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    const Case cases[] = {
        {"\xCF\xD0\xC8\xC2\xC5\xD2", "\xEF\xF0\xE8\xE2\xE5\xF2", true}, // ПРИВЕТ / привет
        {"<\xEA\xEB\xFE\xF7>", "<\xCA\xCB\xDE\xD7>", true},             // <ключ> / <КЛЮЧ>
        {"\xA8", "\xB8", true},                                         // Ё / ё
        {"\xEF\xF0\xE8", "\xEF\xF0\xE0", false},                        // при / пра
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EqualIgnoringCase(c.a, c.b), c.equal);
    }
}

} // namespace
} // namespace cryptbf::platform
