// The short date is written two ways, allocating and not (for a fatal fault's record): both must
// give the same text.
#include "platform/local_time.h"

#include <array>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace cryptbf::platform {
namespace {

TEST(ShortDate, WrittenWithoutAllocatingIsTheSameTextAndNothingWhenItDoesNotFit) {
    const LocalDateTime moment{.year = 2026, .month = 12, .day = 17};
    const std::string text = ShortDateText(moment);
    // The day and the month in any order and format the user's locale has.
    ASSERT_NE(text.find("17"), std::string::npos) << text;
    EXPECT_NE(text.find("12"), std::string::npos) << text;

    std::array<char, 64> room{};
    const std::size_t written = WriteShortDate(moment, room);
    EXPECT_EQ(std::string_view(room.data(), written), text);

    std::array<char, 2> tooSmall{};
    EXPECT_EQ(WriteShortDate(moment, tooSmall), 0U);
}

} // namespace
} // namespace cryptbf::platform
