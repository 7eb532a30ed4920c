// A leftover of a writer that was killed is removed by the next write of its target whatever
// letter case that write names it in: on Windows "App.ini" and "app.ini" are one file.
#include "file_test_support.h"
#include "platform/common/temporary_name.h"
#include "platform/file_io.h"
#include "temp_dir.h"

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace cryptbf::platform {
namespace {

TEST(LeftoverSweep, ALeftoverOfATargetIsRemovedWhateverLetterCaseNamesIt) {
    const test::TempDir dir;
    test::WriteBytes(dir.Path() / "App.ini", "old");
    const auto leftover = dir.Path() / std::filesystem::u8path(TemporaryNameFor("App.ini", 0));
    test::WriteBytes(leftover, "plain text of a killed writer");
    std::filesystem::last_write_time(leftover, std::filesystem::last_write_time(leftover) -
                                                   std::chrono::minutes(1));

    EXPECT_EQ(ReplaceWholeFile(dir.File("app.ini"), "new"), 0);
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_EQ(test::FolderEntries(dir.Path()), std::vector<std::string>{"App.ini"});
    EXPECT_EQ(test::ReadBytes(dir.Path() / "App.ini"), "new");
}

} // namespace
} // namespace cryptbf::platform
