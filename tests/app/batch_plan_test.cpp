// The files a recursive run takes: a link to a folder is not followed (one back to a parent would
// never end) but said, as one entry of its own. (Windows junctions:
// tests/cli/windows_program_test.)
#include "app/batch_run.h"
#include "temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
TEST(BatchPlan, ALinkToAFolderIsOneSkippedEntryAndIsNotFollowed) {
    const test::TempDir dir;
    fs::create_directories(dir.Path() / "conf" / "sub");
    test::WriteBytes(dir.Path() / "conf" / "a.ini", "a=1\r\n");
    test::WriteBytes(dir.Path() / "conf" / "sub" / "b.ini", "b=1\r\n");
    fs::create_directory_symlink("..", dir.Path() / "conf" / "sub" / "up");
    const std::vector<std::string> paths{dir.File("conf")};

    const auto items =
        PlanBatch(BatchDirection::Encrypt, paths, Recursion::Recursive, std::nullopt);
    std::vector<std::string> sources;
    for (const auto& item : items) {
        sources.push_back(fs::path(item.source).lexically_relative(dir.Path()).string() +
                          (item.linkedFolder ? " (link)" : ""));
    }
    EXPECT_EQ(sources,
              (std::vector<std::string>{"conf/a.ini", "conf/sub/b.ini", "conf/sub/up (link)"}));
}
#endif

} // namespace
} // namespace cryptbf
