// The Windows side of whole-file replacement: a new file beside the target, flushed, then put in
// its place in one step. Whichever step fails, the target keeps its content and nothing is left.
#include "file_test_support.h"
#include "platform/common/temporary_name.h"
#include "platform/file_io.h"
#include "platform/file_io_test_hooks.h"
#include "temp_dir.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

#include <gtest/gtest.h>

namespace cryptbf::platform {
namespace {

using test::FolderEntries;
using test::ScopedFileStepHook;
using test::TempDir;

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
        const ScopedFileStepHook hook([&](FileStep step) { return step == c.step ? c.code : 0; });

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

// Names that Windows keeps for devices open the device, not a file of that name: a read of one
// would give the device's nothing as an empty file. Written, the device takes the bytes.
TEST(ReadWholeFileWindows, ADeviceIsNoFileToReadAndIsWrittenIntoAsATarget) {
    const TempDir dir;
    std::string content = "before";
    EXPECT_EQ(ReadWholeFile(dir.File("nul.Key"), content), NotAFileToRead);
    EXPECT_EQ(ReadWholeFile("NUL", content), NotAFileToRead);
    EXPECT_EQ(content, "before");

    EXPECT_EQ(ReplaceWholeFile("NUL", "plain text"), 0);
    EXPECT_EQ(ReplaceWholeFile(dir.File("nul.ini"), "plain text"), 0);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{});
}

TEST(ReplaceWholeFileWindows, APipeIsWrittenIntoAsAStream) {
    const std::wstring name =
        L"\\\\.\\pipe\\cryptbf-test-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0,
                                           1 << 16, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    std::string received;
    std::thread reader([&] {
        ConnectNamedPipe(server, nullptr);
        char buffer[256];
        DWORD got = 0;
        while (ReadFile(server, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            received.append(buffer, got);
        }
    });
    const std::string path(name.begin(), name.end());
    EXPECT_EQ(ReplaceWholeFile(path, "[main]\r\nserver=1\r\n"), 0);
    reader.join();
    CloseHandle(server);
    EXPECT_EQ(received, "[main]\r\nserver=1\r\n");
}

// A name with a stream (a.Key:s) would make the temporary file's name a stream of a.Key.
TEST(ReplaceWholeFileWindows, ATargetNamingAStreamIsRefused) {
    const TempDir dir;
    test::WriteBytes(dir.Path() / "a.Key", "sealed");
    EXPECT_EQ(ReplaceWholeFile(dir.File("a.Key:s"), "plain text"), ERROR_INVALID_NAME);
    EXPECT_EQ(test::ReadBytes(dir.Path() / "a.Key"), "sealed");
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"a.Key"});
}

// While the new content is written, nobody else can open it, and the process's end (however it
// ends) deletes it: it is marked for deletion until it is complete.
TEST(ReplaceWholeFileWindows, TheTemporaryFileOpensForNobodyElseWhileItFills) {
    const TempDir dir;
    test::WriteBytes(dir.Path() / "t.ini", "old");
    std::vector<DWORD> openErrors;
    const ScopedFileStepHook hook([&](FileStep step) -> std::int32_t {
        if (step != FileStep::Write) {
            return 0;
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            if (entry.path().filename() == "t.ini") {
                continue;
            }
            const HANDLE other =
                CreateFileW(entry.path().wstring().c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            openErrors.push_back(other == INVALID_HANDLE_VALUE ? GetLastError() : 0);
            if (other != INVALID_HANDLE_VALUE) {
                CloseHandle(other);
            }
        }
        return 0;
    });
    EXPECT_EQ(ReplaceWholeFile(dir.File("t.ini"), "new"), 0);
    ASSERT_EQ(openErrors.size(), 1U);
    EXPECT_NE(openErrors[0], 0U);
    EXPECT_EQ(test::ReadBytes(dir.Path() / "t.ini"), "new");
}

// Temporary files of this target whose writers are gone are removed by the next replace; a live
// writer's (held open), one written a moment ago, and another target's stay.
TEST(ReplaceWholeFileWindows, TheNextReplaceRemovesLeftoversOfWritersThatAreGone) {
    const TempDir dir;
    test::WriteBytes(dir.Path() / "t.ini", "old");
    const auto leftover = [&](const std::string& target, std::size_t slot, bool old) {
        const auto path = dir.Path() / std::filesystem::u8path(TemporaryNameFor(target, slot));
        test::WriteBytes(path, "plain text of a killed writer");
        if (old) {
            std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) -
                                                       std::chrono::minutes(1));
        }
        return path;
    };
    const auto fresh = leftover("t.ini", 0, false);
    const auto held = leftover("t.ini", 1, true);
    const auto gone = leftover("t.ini", 3, true);
    const auto other = leftover("t.ini.bak", 0, true);
    const HANDLE holder = CreateFileW(held.wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    EXPECT_EQ(ReplaceWholeFile(dir.File("t.ini"), "new"), 0);
    CloseHandle(holder);

    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_TRUE(std::filesystem::exists(held));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_EQ(test::ReadBytes(dir.Path() / "t.ini"), "new");
}

TEST(ReplaceWholeFileWindows, KeepsHiddenAndSystemAttributes) {
    const TempDir dir;
    const std::wstring target = (dir.Path() / "t.ini").wstring();
    test::WriteBytes(dir.Path() / "t.ini", "old");
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

    EXPECT_EQ(ReplaceWholeFile(dir.File("t.ini"), "new"), 0);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(test::ReadBytes(dir.Path() / "t.ini"), "new");
}

} // namespace
} // namespace cryptbf::platform
