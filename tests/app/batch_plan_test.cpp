// The files a run takes: a link to a folder is not followed (one back to a parent would never end)
// but said, as one entry of its own (Windows junctions: tests/cli/windows_program_test), and an
// output that is one of the run's sources is a conflict.
#include "app/batch_run.h"
#include "temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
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

    BatchPlan plan(BatchDirection::Encrypt, paths, Recursion::Recursive, std::nullopt);
    std::vector<std::string> sources;
    while (const auto item = plan.Next()) {
        sources.push_back(fs::path(item->source).lexically_relative(dir.Path()).string() +
                          (item->linkedFolder ? " (link)" : ""));
    }
    EXPECT_EQ(sources,
              (std::vector<std::string>{"conf/a.ini", "conf/sub/b.ini", "conf/sub/up (link)"}));
}

// The plan walks as the run goes, yet an output that is a source the walk has not reached yet is
// told: a run never writes over its own sources.
TEST(BatchPlan, AnOutputThatIsASourceFurtherOnIsAConflict) {
    const test::TempDir dir;
    fs::create_directories(dir.Path() / "conf" / "a");
    fs::create_directories(dir.Path() / "conf" / "b");
    test::WriteBytes(dir.Path() / "conf" / "a" / "x.ini", "x=1\r\n");
    test::WriteBytes(dir.Path() / "conf" / "b" / "y.ini", "y=1\r\n");
    // x.ini's output is y.ini, through a link.
    fs::create_symlink("../b/y.ini", dir.Path() / "conf" / "a" / "x.Key");
    const std::vector<std::string> paths{dir.File("conf")};

    BatchPlan plan(BatchDirection::Encrypt, paths, Recursion::Recursive, std::nullopt);
    std::vector<std::pair<std::string, OutputConflict>> items;
    while (const auto item = plan.Next()) {
        items.emplace_back(fs::path(item->source).lexically_relative(dir.Path()).string(),
                           item->conflict);
    }
    EXPECT_EQ(items, (std::vector<std::pair<std::string, OutputConflict>>{
                         {"conf/a/x.ini", OutputConflict::SameAsOtherSource},
                         {"conf/b/y.ini", OutputConflict::None}}));
}
#endif

// Each file is taken once, however often it is named: among the paths given, or found in a folder
// that is named too, in either order. check and rekey, which name no outputs, take files the same
// way.
TEST(BatchPlan, EachFileIsTakenOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> paths; // below the folder
        std::vector<std::string> taken;
    };
    const Case cases[] = {
        {"a file named twice", {"conf/a.Key", "conf/./a.Key"}, {"conf/a.Key"}},
        {"a file, then its folder", {"conf/b.Key", "conf"}, {"conf/b.Key", "conf/a.Key"}},
        {"a folder, then a file in it",
         {"conf", "conf/sub/../a.Key"},
         {"conf/a.Key", "conf/b.Key"}},
        {"a folder twice", {"conf", "conf/"}, {"conf/a.Key", "conf/b.Key"}},
        {"two files", {"conf/b.Key", "conf/a.Key"}, {"conf/b.Key", "conf/a.Key"}},
    };
    const test::TempDir dir;
    fs::create_directories(dir.Path() / "conf" / "sub");
    test::WriteBytes(dir.Path() / "conf" / "a.Key", "sealed");
    test::WriteBytes(dir.Path() / "conf" / "b.Key", "sealed");
    test::WriteBytes(dir.Path() / "conf" / "a.ini", "a=1\r\n");
    for (const auto outputs : {PlannedOutputs::Named, PlannedOutputs::None}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<std::string> paths;
            for (const std::string& path : c.paths) {
                paths.push_back(dir.File(path));
            }
            BatchPlan plan(BatchDirection::Decrypt, paths, Recursion::TopLevel, std::nullopt,
                           outputs);
            std::vector<std::string> taken;
            while (const auto item = plan.Next()) {
                taken.push_back(fs::path(item->source)
                                    .lexically_normal()
                                    .lexically_relative(dir.Path())
                                    .generic_string());
                // No output is named for check and rekey, so none can be a conflict.
                EXPECT_EQ(item->output.empty(), outputs == PlannedOutputs::None);
            }
            EXPECT_EQ(taken, c.taken);
        }
    }
}

} // namespace
} // namespace cryptbf
