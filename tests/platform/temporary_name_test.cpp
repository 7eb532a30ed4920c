// The names of a target's temporary files, by which a sweep tells a target's leftovers from other
// files: compared as the file system compares names.
#include "platform/common/temporary_name.h"

#include <string>

#include <gtest/gtest.h>

namespace cryptbf::platform {
namespace {

#ifdef _WIN32
constexpr bool NamesIgnoreCase = true; // NTFS: "App.ini" and "app.ini" are one file
#else
constexpr bool NamesIgnoreCase = false;
#endif

TEST(TemporaryName, BelongsToItsTargetAsTheFileSystemComparesNames) {
    struct Case {
        const char* name;
        std::string writtenFor;
        std::string askedFor;
        bool belongs;
    };
    const std::string longName(60, 'n');
    const Case cases[] = {
        {"the same name", "app.ini", "app.ini", true},
        {"another target sharing its start", "app.ini", "app.ini.bak", false},
        {"a long name, cut in the temporary name", longName + "a.ini", longName + "b.ini", false},
        {"ASCII letter case", "App.ini", "app.ini", NamesIgnoreCase},
        {"Cyrillic letter case", "Конфиг.ini", "КОНФИГ.INI", NamesIgnoreCase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string temporary = TemporaryNameFor(c.writtenFor);
        EXPECT_TRUE(IsTemporaryNameOf(temporary, c.writtenFor)) << temporary;
        EXPECT_EQ(IsTemporaryNameOf(temporary, c.askedFor), c.belongs) << temporary;
    }
    EXPECT_FALSE(IsTemporaryNameOf("app.ini", "app.ini"));
}

} // namespace
} // namespace cryptbf::platform
