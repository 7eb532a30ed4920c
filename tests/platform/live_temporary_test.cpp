// Two writers replace one file at once: the second one's sweep of leftover temporaries runs while
// the first still writes its own, and leaves it alone. Each system keeps a live writer's
// temporary from the sweep its own way (POSIX: a lock on it; Windows: it is open without
// sharing), and both must end with the first writer's content in place.
#include "file_test_support.h"
#include "platform/file_stream.h"
#include "temp_dir.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

std::int32_t Write(platform::ReplacingWriter& writer, std::string_view text) {
    return writer.Write(std::as_bytes(std::span(text)));
}

TEST(LiveTemporary, ASecondWritersSweepLeavesTheFirstWritersTemporaryAlone) {
    // Named temporaries, as where a file system has no unnamed files: those a sweep can see.
    const test::ScopedFileStepHook named([](platform::FileStep step) -> std::int32_t {
        return step == platform::FileStep::CreateUnnamed ? EOPNOTSUPP : 0;
    });
    const test::TempDir dir;
    const std::string target = dir.File("settings.ini");
    test::WriteBytes(target, "old");

    platform::ReplacingWriter first;
    ASSERT_EQ(first.Open(target), 0);
    ASSERT_EQ(Write(first, "from the first writer"), 0);
    const std::vector<std::string> whileFirstWrites = test::FolderEntries(dir.Path());
    ASSERT_EQ(whileFirstWrites.size(), 2U) << "the target and the first writer's temporary";

    platform::ReplacingWriter second;
    ASSERT_EQ(second.Open(target), 0);
    ASSERT_EQ(Write(second, "from the second writer"), 0);
    ASSERT_EQ(second.Commit(), 0); // then sweeps
    EXPECT_EQ(test::ReadBytes(target), "from the second writer");
    EXPECT_EQ(test::FolderEntries(dir.Path()), whileFirstWrites)
        << "the first writer's temporary is still there";

    EXPECT_EQ(Write(first, ", to its end"), 0);
    EXPECT_EQ(first.Commit(), 0);
    EXPECT_EQ(test::ReadBytes(target), "from the first writer, to its end");
    EXPECT_EQ(test::FolderEntries(dir.Path()), std::vector<std::string>{"settings.ini"});
}

} // namespace
} // namespace cryptbf
