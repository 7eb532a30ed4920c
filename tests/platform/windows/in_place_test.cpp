// A target in a folder that takes no new file (Program Files, ProgramData: the users may read and
// run there, and one INI file is granted Modify) is rewritten in place once its whole new content
// is there. The folder's refusal is played by the test seam: under Wine as root every folder
// takes new files.
#include "file_test_support.h"
#include "platform/file_io.h"
#include "platform/file_stream.h"
#include "temp_dir.h"

#include <span>
#include <string>
#include <vector>
#include <windows.h>

#include <gtest/gtest.h>

namespace cryptbf::platform {
namespace {

using test::FolderEntries;
using test::ScopedFileStepHook;
using test::TempDir;

std::int32_t FolderTakesNoNewFile(FileStep step) {
    return step == FileStep::CreateNamed ? ERROR_ACCESS_DENIED : 0;
}

std::int32_t WriteText(ReplacingWriter& writer, std::string_view text) {
    return writer.Write(std::as_bytes(std::span(text)));
}

TEST(InPlaceRewrite, AnExistingFileIsWrittenOverOnlyOnceItsWholeContentIsThere) {
    const TempDir dir;
    const std::wstring target = (dir.Path() / "app.ini").wstring();
    test::WriteBytes(dir.Path() / "app.ini", "old content, longer than the new one");
    constexpr DWORD Marks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), Marks));
    const ScopedFileStepHook hook(FolderTakesNoNewFile);

    ReplacingWriter writer;
    ASSERT_EQ(writer.Open(dir.File("app.ini")), 0);
    EXPECT_EQ(WriteText(writer, "[main]\r\n"), 0);
    EXPECT_EQ(WriteText(writer, "server=2\r\n"), 0);
    EXPECT_EQ(test::ReadBytes(dir.Path() / "app.ini"), "old content, longer than the new one");
    EXPECT_EQ(writer.Commit(), 0);

    EXPECT_EQ(test::ReadBytes(dir.Path() / "app.ini"), "[main]\r\nserver=2\r\n");
    EXPECT_EQ(GetFileAttributesW(target.c_str()) & Marks, Marks);
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"app.ini"});
}

TEST(InPlaceRewrite, ANewFileOrAReadOnlyOneIsStillRefused) {
    const TempDir dir;
    test::WriteBytes(dir.Path() / "read-only.ini", "old");
    const std::wstring readOnly = (dir.Path() / "read-only.ini").wstring();
    ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    const ScopedFileStepHook hook(FolderTakesNoNewFile);

    EXPECT_EQ(ReplaceWholeFile(dir.File("new.ini"), "text"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReplaceWholeFile(dir.File("read-only.ini"), "text"), ERROR_ACCESS_DENIED);
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(test::ReadBytes(dir.Path() / "read-only.ini"), "old");
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"read-only.ini"});
}

// A writer dropped before its commit has written nothing; a failing write of the rewrite is
// reported (the file may then be cut short: the price of a folder that takes no new file).
TEST(InPlaceRewrite, NothingIsWrittenWithoutACommitAndAFailedWriteIsReported) {
    const TempDir dir;
    test::WriteBytes(dir.Path() / "app.ini", "old");
    {
        const ScopedFileStepHook hook(FolderTakesNoNewFile);
        ReplacingWriter dropped;
        ASSERT_EQ(dropped.Open(dir.File("app.ini")), 0);
        EXPECT_EQ(WriteText(dropped, "never written"), 0);
    }
    EXPECT_EQ(test::ReadBytes(dir.Path() / "app.ini"), "old");

    const ScopedFileStepHook hook([](FileStep step) -> std::int32_t {
        return step == FileStep::Write ? ERROR_DISK_FULL : FolderTakesNoNewFile(step);
    });
    EXPECT_EQ(ReplaceWholeFile(dir.File("app.ini"), "new"), ERROR_DISK_FULL);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"app.ini"});
}

} // namespace
} // namespace cryptbf::platform
