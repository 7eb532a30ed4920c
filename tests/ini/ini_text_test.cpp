// One value of an INI text read and changed as the terminals' profile functions read it.
#include "ini/ini_text.h"
#include "ini_cases.h"

#include <string>

#include <gtest/gtest.h>

namespace cryptbf::ini {
namespace {

TEST(IniGetValue, ReadsEachCaseAsTheProfileFunctionsDo) {
    for (const auto& readCase : cases::ReadCases()) {
        for (const auto& query : readCase.queries) {
            SCOPED_TRACE(std::string(readCase.name) + ": [" + std::string(query.section) + "] " +
                         std::string(query.key));
            const auto value = GetValue(readCase.text, query.section, query.key);
            ASSERT_EQ(value.has_value(), query.value.has_value());
            if (value) {
                EXPECT_EQ(*value, *query.value);
            }
        }
    }
}

TEST(IniSetValue, ChangesOnlyTheValueAndKeepsEveryOtherByte) {
    for (const auto& setCase : cases::SetCases()) {
        SCOPED_TRACE(setCase.name);
        const SetResult result =
            SetValue(setCase.text, setCase.section, setCase.key, setCase.value);
        EXPECT_EQ(result.text, setCase.expected);
        EXPECT_NE(result.outcome, SetOutcome::Unchanged);
    }
}

// Every other value of every text reads the same after one value was changed, and the changed
// one reads back.
TEST(IniSetValue, LeavesEveryOtherValueOfTheRealWorldTexts) {
    for (const auto& readCase : cases::ReadCases()) {
        for (const auto& changed : readCase.queries) {
            if (!changed.value || changed.key.front() == '[') {
                continue;
            }
            SCOPED_TRACE(std::string(readCase.name) + ": set [" + std::string(changed.section) +
                         "] " + std::string(changed.key));
            const std::string text =
                SetValue(readCase.text, changed.section, changed.key, "changed").text;
            EXPECT_EQ(GetValue(text, changed.section, changed.key), "changed");
            for (const auto& other : readCase.queries) {
                if (GetValue(readCase.text, other.section, other.key) ==
                    GetValue(readCase.text, changed.section, changed.key)) {
                    continue; // the same entry, asked for under another spelling
                }
                EXPECT_EQ(GetValue(text, other.section, other.key),
                          GetValue(readCase.text, other.section, other.key))
                    << "[" << other.section << "] " << other.key;
            }
        }
    }
}

TEST(IniSetValue, SameValueLeavesTheTextAlone) {
    const std::string text = "[A]\r\nk = v \r\n";
    const SetResult result = SetValue(text, "A", "k", "v");
    EXPECT_EQ(result.outcome, SetOutcome::Unchanged);
    EXPECT_EQ(result.text, text);
}

TEST(IniSetValue, RefusesNamesAndValuesThatWouldBreakTheLine) {
    struct Case {
        std::string_view section;
        std::string_view key;
        std::string_view value;
    };
    using namespace std::string_view_literals;
    const Case refused[] = {
        {"A", "", "v"},         {"A", "  ", "v"},
        {"A", "k=x", "v"},      {"A", "[k]", "v"},
        {"A", "k\nx", "v"},     {"A\r\nB", "k", "v"},
        {"A", "k", "v\r\nx=y"}, {"A", "k", "v\rx"},
        {"A", "k", "v\0x"sv},   {"", "\xEF\xBB\xBFk", "v"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.section) + "/" + std::string(c.key));
        EXPECT_THROW(SetValue("[A]\r\nk=1\r\n", c.section, c.key, c.value), InvalidIniText);
    }
}

} // namespace
} // namespace cryptbf::ini
