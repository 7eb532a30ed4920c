/*
 * Checks that system error texts end without blanks, line breaks or full stops, and that an
 * unknown code is still named.
 */
#include "file_test_support.h"
#include "platform/system_error.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace cryptbf::platform {
namespace {

bool EndsCleanly(const std::string& text) {
    if (text.empty()) {
        return true;
    }
    const auto last = static_cast<unsigned char>(text.back());
    // Compared as unsigned, so bytes above 0x7F, as in UTF-8 text, pass; a signed char would make
    // them negative and fail them.
    return last > 0x20 && last != 0x7F && last != '.';
}

TEST(SystemErrorText, GivesTheSystemsTextWithoutTrailingBlanksBreaksOrFullStops) {
    EXPECT_FALSE(SystemErrorText(test::MissingFileCode).empty());
    for (std::int32_t code = 0; code < 1000; ++code) {
        const std::string text = SystemErrorText(code);
        EXPECT_TRUE(EndsCleanly(text)) << code << ": '" << text << "'";
    }
}

TEST(SystemErrorText, CodeWithoutATextStillNamesTheCode) {
    const std::string text = SystemErrorText(987654);
    EXPECT_NE(text.find("987654"), std::string::npos) << text;
    EXPECT_TRUE(EndsCleanly(text));
}

} // namespace
} // namespace cryptbf::platform
