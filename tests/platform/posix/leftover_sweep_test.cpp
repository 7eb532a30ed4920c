// The POSIX side of the sweep of temporary files that killed writers leave beside a target: the
// next write of that target removes them by their names, and leaves alone those of a live writer
// (locked), one just created (not yet locked) and another target's.
#include "platform/common/temporary_name.h"
#include "platform/file_io.h"
#include "temp_dir.h"

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace cryptbf::platform {
namespace {

using test::TempDir;

TEST(LeftoverSweep, TheNextWriteRemovesTheFilesOfWritersThatAreGone) {
    const TempDir dir;
    test::WriteBytes(dir.Path() / "t.ini", "old");
    const auto leftover = [&](const std::string& target, std::size_t slot, mode_t mode) {
        const auto path = dir.Path() / TemporaryNameFor(target, slot);
        test::WriteBytes(path, "plain text of a killed writer");
        std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
        return path;
    };
    // A live writer holds its lock; a writer that has only just created its file (no permissions
    // yet) has not taken it yet.
    const auto held = leftover("t.ini", 0, 0600);
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const auto fresh = leftover("t.ini", 1, 0);
    // Gone: one where the writer takes its slot, and one above it that only the sweep finds.
    const auto taken = leftover("t.ini", 2, 0600);
    const auto above = leftover("t.ini", SweptSlots - 1, 0600);
    const auto other = leftover("t.ini.bak", 3, 0600);

    EXPECT_EQ(ReplaceWholeFile(dir.File("t.ini"), "new"), 0);
    ::close(holder);

    EXPECT_EQ(test::ReadBytes(dir.Path() / "t.ini"), "new");
    EXPECT_TRUE(std::filesystem::exists(held));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_FALSE(std::filesystem::exists(taken));
    EXPECT_FALSE(std::filesystem::exists(above));
    EXPECT_TRUE(std::filesystem::exists(other));
}

} // namespace
} // namespace cryptbf::platform
