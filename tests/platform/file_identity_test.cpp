// File identities: two names of one file give one identity, two files two; and the set that a run
// of many files keeps of the files it has written.
#include "platform/file_identity.h"
#include "temp_dir.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace cryptbf::platform {
namespace {

using test::TempDir;

TEST(FileIdentity, TwoNamesOfOneFileAreOneIdentity) {
    const TempDir dir;
    test::WriteBytes(dir.Path() / "a.Key", "a");
    test::WriteBytes(dir.Path() / "b.Key", "a");
    std::filesystem::create_hard_link(dir.Path() / "a.Key", dir.Path() / "link.Key");

    const auto a = FileIdentityOf(dir.File("a.Key"));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(FileIdentityOf(dir.File("link.Key")), a);
    EXPECT_NE(FileIdentityOf(dir.File("b.Key")), a);
    EXPECT_EQ(FileIdentityOf(dir.File("missing.Key")), std::nullopt);
    EXPECT_EQ(FileIdentityOf(std::string("a\0b", 3)), std::nullopt);
}

TEST(FileIdentitySet, HoldsWhatWasInsertedOnAnyDeviceAndNothingElse) {
    FileIdentitySet set;
    // Numbers in a row, as file systems hand them out, on two devices: blocks that stay lists and
    // blocks that become bitmaps; the number 0 too.
    constexpr std::uint64_t Count = 50000;
    for (std::uint64_t file = 0; file < Count; ++file) {
        EXPECT_TRUE(set.Insert({7, file * 2}));
        EXPECT_TRUE(set.Insert({9, file * 3}));
    }
    EXPECT_FALSE(set.Insert({7, 0}));
    EXPECT_FALSE(set.Insert({9, 3 * (Count - 1)}));
    for (std::uint64_t file = 0; file < Count; ++file) {
        ASSERT_TRUE(set.Contains({7, file * 2})) << file;
        ASSERT_TRUE(set.Contains({9, file * 3})) << file;
        ASSERT_FALSE(set.Contains({7, file * 2 + 1})) << file;
        ASSERT_FALSE(set.Contains({8, file * 2})) << file;
    }
    EXPECT_FALSE(FileIdentitySet().Contains({0, 0}));
    // Numbers far apart (a file index with its sequence number in the high bits).
    EXPECT_TRUE(set.Insert({7, 0xFFFF'0000'0000'0001ULL}));
    EXPECT_TRUE(set.Contains({7, 0xFFFF'0000'0000'0001ULL}));
    EXPECT_FALSE(set.Contains({7, 0xFFFE'0000'0000'0001ULL}));
}

} // namespace
} // namespace cryptbf::platform
