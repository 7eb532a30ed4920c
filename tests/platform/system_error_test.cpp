/*
 * Checks the texts made from system error codes, in the user's language and in English.
 * EndsCleanly is the rule the tests share, applied to a run of codes from 0 to 999, to known file
 * errors and to 987654, which must appear in its own text.
 */
#include "file_test_support.h"
#include "platform/system_error.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace cryptbf::platform {
namespace {

bool EndsCleanly(const std::string& text) {
    // An empty text passes, so a test that needs some text checks for that separately. The return
    // also keeps back() from being called on an empty string, which is undefined.
    if (text.empty()) {
        return true;
    }
    // Where char is signed, a byte such as 0xD0 would be -48 and fail the comparison with 0x20;
    // unsigned it is 208.
    const auto last = static_cast<unsigned char>(text.back());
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

// What scripts read is English whatever the display language (Russian in the Windows test run):
// plain ASCII, ending cleanly, and naming a code without a text.
TEST(SystemErrorText, TheEnglishTextIsEnglishWhateverTheUsersLanguage) {
    for (const std::int32_t code :
         {test::MissingFileCode, test::MissingFolderCode, test::FolderCode, std::int32_t{987654}}) {
        const std::string text = SystemErrorTextInEnglish(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_TRUE(EndsCleanly(text)) << code << ": '" << text << "'";
        EXPECT_TRUE(std::all_of(text.begin(), text.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            << code << ": '" << text << "'";
    }
    EXPECT_NE(SystemErrorTextInEnglish(987654).find("987654"), std::string::npos);
}

} // namespace
} // namespace cryptbf::platform
