/*
 * Runs LoadTextFile, which returns an error code, and ReadTextFile, which returns a bool, on real
 * files in a temporary folder. Where a failure is expected, the output string starts with a known
 * text, so the tests check both the result and that the text was left alone. Changes in mid-read
 * and system call errors come from a hook that runs at named file steps: returning 0 lets the step
 * go on, and another value becomes that step's error.
 */
#include "container/text_files.h"
#include "file_test_support.h"
#include "platform/file_io.h"
#include "temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

using platform::FileStep;
using test::ScopedFileStepHook;
using test::TempDir;

// Every byte value, CR LF line ends and NUL bytes among them.
std::string AllByteValues() {
    std::string bytes = "key=value\r\nnul\0here\r\n";
    bytes.push_back('\0');
    for (int value = 0; value < 256; ++value) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// Put in the output string before a call that may fail. It is not empty, so an output cleared on
// failure can be told from one left untouched.
constexpr std::string_view Before = "held before the call";

// One path and the outcome that both read calls must give for it. A code of -1 accepts any
// non-zero result, and text is compared only when the call returned 0.
struct ReadCase {
    const char* name;
    // Prepares the folder and gives the path to read.
    std::function<std::string(const TempDir&)> prepare;
    std::int32_t code; // expected result of LoadTextFile
    std::string text;  // expected text on success
};

TEST(ReadTextFile, Cases) {
    const ReadCase cases[] = {
        {"empty file",
         [](const TempDir& dir) {
             test::WriteBytes(dir.Path() / "empty.ini", "");
             return dir.File("empty.ini");
         },
         0, ""},
        {"every byte value",
         [](const TempDir& dir) {
             test::WriteBytes(dir.Path() / "bytes.ini", AllByteValues());
             return dir.File("bytes.ini");
         },
         0, AllByteValues()},
        {"non-ASCII path",
         [](const TempDir& dir) {
             test::WriteBytes(dir.Path() / std::filesystem::u8path("файл.ini"), "x=1");
             return dir.File("файл.ini");
         },
         0, "x=1"},
        {"missing file", [](const TempDir& dir) { return dir.File("missing.ini"); },
         test::MissingFileCode, ""},
        {"missing folder", [](const TempDir& dir) { return dir.File("nowhere/missing.ini"); },
         test::MissingFolderCode, ""},
        {"empty path", [](const TempDir&) { return std::string(); }, -1, ""},
        {"folder", [](const TempDir& dir) { return dir.Path().string(); }, test::FolderCode, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const std::string path = c.prepare(dir);

        std::string loaded(Before);
        const std::int32_t code = LoadTextFile(path, loaded);
        std::string read(Before);
        const bool ok = ReadTextFile(path, read);

        if (c.code == -1) {
            EXPECT_NE(code, 0); // some failure; its code is the platform's
        } else {
            EXPECT_EQ(code, c.code);
        }
        EXPECT_EQ(ok, code == 0);
        // A failure must leave the held text. For the missing file, code is not 0, so "held before
        // the call" is expected and the empty text of the case plays no part.
        const std::string expected = code == 0 ? c.text : std::string(Before);
        EXPECT_EQ(loaded, expected);
        EXPECT_EQ(read, expected);
    }
}

TEST(ReadTextFile, ReadsAFileThatAnotherHandleHasOpenForWriting) {
    const TempDir dir;
    std::ofstream writer(dir.Path() / "open.ini", std::ios::binary);
    // Without the flush the bytes could still sit in the stream's buffer and the read would find
    // an empty file. The writer stays open until the test ends.
    writer << "a=1\r\n" << std::flush;

    std::string text;
    EXPECT_EQ(LoadTextFile(dir.File("open.ini"), text), 0);
    EXPECT_EQ(text, "a=1\r\n");
}

TEST(ReadTextFile, TextAndPathMayBeOneString) {
    const TempDir dir;
    test::WriteBytes(dir.Path() / "self.ini", "content");
    std::string pathAndText = dir.File("self.ini");
    // The output overwrites the path, so a read that emptied its output before it was done with
    // the path could lose the name of the file to open.
    EXPECT_TRUE(ReadTextFile(pathAndText, pathAndText));
    EXPECT_EQ(pathAndText, "content");
}

// A file that another program rewrites while it is read (an editor saving in place) is neither
// the old text nor the new: the read fails and the caller keeps what it held.
TEST(ReadTextFile, FileThatChangesWhileReadFailsAndKeepsTheText) {
    struct ChangeCase {
        const char* name;
        std::function<void(const std::filesystem::path&)> change;
    };
    // The file starts with 10 bytes. It is cut to 4, grown to 20, or replaced by 10 other bytes;
    // in the last case the size cannot give the change away.
    const ChangeCase cases[] = {
        {"shrinks", [](const auto& file) { std::filesystem::resize_file(file, 4); }},
        {"grows", [](const auto& file) { std::filesystem::resize_file(file, 20); }},
        {"rewritten to the same size",
         [](const auto& file) {
             test::WriteBytes(file, "abcdefghij");
             // Moves the time on by 2 seconds, so that it differs even if both writes fall within
             // one tick of the file system's clock.
             std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) +
                                                        std::chrono::seconds(2));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const auto file = dir.Path() / "changing.ini";
        test::WriteBytes(file, "0123456789");
        bool changed = false;
        const ScopedFileStepHook hook([&](FileStep step) {
            if (step == FileStep::Read && !changed) {
                changed = true; // after the size was taken
                c.change(file);
            }
            return 0;
        });

        std::string text(Before);
        EXPECT_EQ(LoadTextFile(dir.File("changing.ini"), text), platform::FileChangedWhileRead);
        EXPECT_EQ(text, Before);
    }
}

#ifndef _WIN32
// The read loop, driven through the platform's test seam.
TEST(ReadTextFile, InterruptedReadIsRetriedOtherErrorsFailAndKeepTheText) {
    struct StepCase {
        const char* name;
        FileStep step;
        std::int32_t code;
        std::int32_t expected;
    };
    const StepCase cases[] = {
        {"interrupted read", FileStep::Read, EINTR, 0},
        {"failing read", FileStep::Read, EIO, EIO},
        {"failing size", FileStep::Size, EIO, EIO},
        {"failing open", FileStep::OpenForRead, EACCES, EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        test::WriteBytes(dir.Path() / "a.ini", "a=1");
        int failures = 0;
        const ScopedFileStepHook hook([&](FileStep step) {
            // The count goes up only when the step matches: the first match returns the code and
            // later ones return 0. A retry after EINTR therefore succeeds, while EIO must end the
            // read at once.
            return step == c.step && failures++ == 0 ? c.code : 0; // fails once
        });

        std::string text(Before);
        EXPECT_EQ(LoadTextFile(dir.File("a.ini"), text), c.expected);
        EXPECT_EQ(text, c.expected == 0 ? std::string("a=1") : std::string(Before));
    }
}

TEST(ReadTextFile, PathWithANulByteIsRefused) {
    const TempDir dir;
    test::WriteBytes(dir.Path() / "a", "must not be read");
    std::string path = dir.File("a");
    // The length of 5 keeps the leading NUL, which would otherwise end the literal at once. A
    // system call that stops at the NUL would see just "a", a file that exists, and read it by
    // mistake.
    path += std::string_view("\0.ini", 5);
    std::string text(Before);
    EXPECT_NE(LoadTextFile(path, text), 0);
    EXPECT_EQ(text, Before);
}

// Needs 2 GiB of memory and a file system with sparse files: run with CRYPTBF_LARGE_FILE_TESTS=1.
TEST(ReadTextFile, FileOfMoreThanTwoGibibytesIsReadWhole) {
    if (std::getenv("CRYPTBF_LARGE_FILE_TESTS") == nullptr) {
        GTEST_SKIP() << "set CRYPTBF_LARGE_FILE_TESTS=1 to run";
    }
    const TempDir dir;
    const auto file = dir.Path() / "large.bin";
    constexpr std::uintmax_t Size = (std::uintmax_t{1} << 31) + 8;
    {
        std::ofstream out(file, std::ios::binary);
        // Seeks to 2147483648 and writes 8 bytes there, which gives the full 2147483656, more than
        // a signed 32-bit size can hold. The skipped part reads as zeros.
        out.seekp(static_cast<std::streamoff>(Size - 8));
        out << "the tail";
    }
    ASSERT_EQ(std::filesystem::file_size(file), Size);

    std::string text;
    ASSERT_EQ(LoadTextFile(dir.File("large.bin"), text), 0);
    // An ASSERT, because with fewer than 8 bytes the subtraction below would wrap round and substr
    // would throw.
    ASSERT_EQ(text.size(), Size);
    EXPECT_EQ(text.substr(text.size() - 8), "the tail");
    EXPECT_EQ(text[0], '\0');
}
#endif

} // namespace
} // namespace cryptbf
