// The Windows side of whole-file replacement: a new file beside the target, flushed, then put in
// its place in one step. Whichever step fails, the target keeps its content and nothing is left.
#include "TempDir.h"
#include "platform/file_io.h"
#include "platform/file_io_test_hooks.h"

#include <filesystem>
#include <string>
#include <vector>
#include <windows.h>

#include <gtest/gtest.h>

namespace cryptbf::platform {
namespace {

using test::TempDir;

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    return names;
}

class ScopedStepHook final {
public:
    explicit ScopedStepHook(FileStepHook hook) { SetFileStepHook(std::move(hook)); }
    ~ScopedStepHook() { SetFileStepHook({}); }
    ScopedStepHook(const ScopedStepHook&) = delete;
    ScopedStepHook& operator=(const ScopedStepHook&) = delete;
};

TEST(ReplaceWholeFileWindows, FailingStepKeepsTheTargetAndLeavesNothing) {
    struct Case {
        const char* name;
        FileStep step;
        std::int32_t code;
    };
    const Case cases[] = {
        {"resolving the target", FileStep::ResolveTarget, ERROR_ACCESS_DENIED},
        {"creating the new file", FileStep::CreateNamed, ERROR_DISK_FULL},
        {"writing", FileStep::Write, ERROR_DISK_FULL},
        {"flushing", FileStep::Sync, ERROR_IO_DEVICE},
        {"replacing", FileStep::Rename, ERROR_SHARING_VIOLATION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        test::WriteBytes(dir.Path() / "t.ini", "old content");
        const ScopedStepHook hook([&](FileStep step) { return step == c.step ? c.code : 0; });

        EXPECT_EQ(ReplaceWholeFile(dir.File("t.ini"), std::string(100000, 'n')), c.code);
        EXPECT_EQ(test::ReadBytes(dir.Path() / "t.ini"), "old content");
        EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"t.ini"});
    }
}

TEST(ReplaceWholeFileWindows, ReplacesExistingAndCreatesNewFilesWithCyrillicNames) {
    const TempDir dir;
    test::WriteBytes(dir.Path() / std::filesystem::u8path("провайдеры.ini"), "old");
    EXPECT_EQ(ReplaceWholeFile(dir.File("провайдеры.ini"), "new\r\n"), 0);
    EXPECT_EQ(ReplaceWholeFile(dir.File("новый.Key"), std::string("a\0b", 3)), 0);

    std::string content;
    EXPECT_EQ(ReadWholeFile(dir.File("провайдеры.ini"), content), 0);
    EXPECT_EQ(content, "new\r\n");
    EXPECT_EQ(ReadWholeFile(dir.File("новый.Key"), content), 0);
    EXPECT_EQ(content, std::string("a\0b", 3));
    EXPECT_EQ(FolderEntries(dir.Path()).size(), 2U);
}

// Paths relative to the current folder, as the command line passes them on: an existing target
// is replaced (Wine's ReplaceFileW once refused relative paths), in the current folder and below.
TEST(ReplaceWholeFileWindows, ReplacesExistingFilesNamedByRelativePaths) {
    const TempDir dir;
    std::filesystem::create_directory(dir.Path() / "conf");
    test::WriteBytes(dir.Path() / "a.key", "old");
    test::WriteBytes(dir.Path() / "conf" / "b.key", "old");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());

    const std::int32_t here = ReplaceWholeFile("a.key", "new a");
    const std::int32_t below = ReplaceWholeFile("conf/b.key", "new b");
    std::filesystem::current_path(previous);

    EXPECT_EQ(here, 0);
    EXPECT_EQ(below, 0);
    EXPECT_EQ(test::ReadBytes(dir.Path() / "a.key"), "new a");
    EXPECT_EQ(test::ReadBytes(dir.Path() / "conf" / "b.key"), "new b");
    EXPECT_EQ(FolderEntries(dir.Path()).size(), 2U);
    EXPECT_EQ(FolderEntries(dir.Path() / "conf").size(), 1U);
}

TEST(ReplaceWholeFileWindows, ReadOnlyOrLockedTargetIsRefusedAndKept) {
    const TempDir dir;
    test::WriteBytes(dir.Path() / "read-only.ini", "old");
    test::WriteBytes(dir.Path() / "locked.ini", "old");
    const std::wstring readOnly = (dir.Path() / "read-only.ini").wstring();
    ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    // Held by another handle that lets others read but neither write nor delete it.
    const HANDLE holder =
        CreateFileW((dir.Path() / "locked.ini").wstring().c_str(), GENERIC_READ, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    EXPECT_EQ(ReplaceWholeFile(dir.File("read-only.ini"), "new"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReplaceWholeFile(dir.File("locked.ini"), "new"), ERROR_SHARING_VIOLATION);
    CloseHandle(holder);
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);

    EXPECT_EQ(test::ReadBytes(dir.Path() / "read-only.ini"), "old");
    EXPECT_EQ(test::ReadBytes(dir.Path() / "locked.ini"), "old");
    EXPECT_EQ(FolderEntries(dir.Path()).size(), 2U);
}

TEST(ReadWholeFileWindows, ReadsAFileThatShrinksWhileItIsRead) {
    const TempDir dir;
    const auto file = dir.Path() / "shrinking.ini";
    test::WriteBytes(file, "0123456789");
    bool shrunk = false;
    const ScopedStepHook hook([&](FileStep step) {
        if (step == FileStep::Read && !shrunk) {
            shrunk = true;
            std::filesystem::resize_file(file, 4); // after the size was taken
        }
        return 0;
    });
    std::string content = "before";
    EXPECT_EQ(ReadWholeFile(dir.File("shrinking.ini"), content), 0);
    EXPECT_EQ(content, "0123");
}

} // namespace
} // namespace cryptbf::platform
