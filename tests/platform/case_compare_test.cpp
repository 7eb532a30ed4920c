/*
 * Checks that the comparison ignores the case of ASCII letters while length, punctuation and zero
 * bytes still count.
 */
#include "platform/case_compare.h"

#include <string_view>

#include <gtest/gtest.h>

namespace cryptbf::platform {
namespace {

// Views carry their length, so a pair can hold a zero byte: given 3, "a\0b" is compared whole,
// where a plain literal would end after the a.
struct CompareCase {
    std::string_view a;
    std::string_view b;
    bool equal;
};

TEST(EqualIgnoringCase, FoldsLettersOnly) {
    const CompareCase cases[] = {
        {"<crypt:bf>", "<crypt:bf>", true},
        {"<crypt:bf>", "<CRYPT:BF>", true},
        {"<crypt:bf>", "<CrYpT:bF>", true},
        {";bf\r\n", ";BF\r\n", true},
        {"<crypt:bf>", "<crypt;bf>", false}, // punctuation compares exactly
        {"<crypt:bf>", " <crypt:bf", false},
        {"<crypt:bf>", "<crypt:bf", false}, // length counts
        {"", "", true},
        {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EqualIgnoringCase(c.a, c.b), c.equal) << "'" << c.a << "' vs '" << c.b << "'";
    }
}

} // namespace
} // namespace cryptbf::platform
