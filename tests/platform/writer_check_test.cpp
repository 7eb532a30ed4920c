// A writer that read a file and writes it back replaces it only while it is still the version it
// read, under the writer lock that every writer of the file takes: no other writer's change is
// ever undone, on either system, whether the replace is made at once or held by a commit group
// (a run of many files) and put in place later.
#include "file_test_support.h"
#include "platform/commit_group.h"
#include "platform/file_io.h"
#include "platform/file_stream.h"
#include "temp_dir.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf::platform {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// The whole file read through a reader, and the version it read.
std::string ReadWithVersion(const std::string& path, FileVersion& version) {
    FileReader reader;
    EXPECT_EQ(reader.Open(path), 0);
    std::string text(static_cast<std::size_t>(reader.SizeAtOpen()) + 1, '\0');
    std::size_t got = 0;
    EXPECT_EQ(reader.Read(std::as_writable_bytes(std::span(text)), got), 0);
    text.resize(got);
    version = reader.Version();
    return text;
}

// 0, or the code with which the write of content over path, made from version, failed. With a
// group the replace is held by it, and meanwhile() (if given) runs before the group puts it in
// place; without one, just before the replace.
std::int32_t WriteBack(const std::string& path, const std::string& content,
                       const FileVersion& version, CommitGroup* group = nullptr,
                       const std::function<void()>& meanwhile = nullptr) {
    ReplacingWriter writer;
    if (const std::int32_t code = writer.Open(path, version); code != 0) {
        return code;
    }
    if (const std::int32_t code = writer.Write(std::as_bytes(std::span(content))); code != 0) {
        return code;
    }
    if (group == nullptr) {
        if (meanwhile) {
            meanwhile();
        }
        return writer.Commit();
    }
    {
        const CommitGroup::Scope scope(*group, 0);
        if (const std::int32_t code = writer.Commit(); code != 0) {
            return code;
        }
    }
    if (meanwhile) {
        meanwhile();
    }
    const auto outcomes = group->Commit();
    EXPECT_EQ(outcomes.size(), 1U);
    return outcomes.empty() ? 0 : outcomes.front().code;
}

enum class Replaced { AtOnce, InAGroup };
constexpr Replaced EachWay[] = {Replaced::AtOnce, Replaced::InAGroup};

TEST(WriterCheck, WritesBackOnlyTheVersionThatWasRead) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> meanwhile;
        std::int32_t expected;
        std::string left; // what the file holds afterwards
    };
    const Case cases[] = {
        {"nobody wrote meanwhile", [](const std::string&) {}, 0, "mine"},
        {"another writer replaced it",
         [](const std::string& path) { ASSERT_EQ(ReplaceWholeFile(path, "theirs"), 0); },
         FileChangedSinceRead, "theirs"},
        // Within one tick of the clock, with the same bytes: still another version.
        {"another writer wrote the same bytes again at once",
         [](const std::string& path) { ASSERT_EQ(ReplaceWholeFile(path, "old"), 0); },
         FileChangedSinceRead, "old"},
        {"another writer removed it",
         [](const std::string& path) { std::filesystem::remove(std::filesystem::path(path)); },
         FileChangedSinceRead, ""},
    };
    for (const Replaced replaced : EachWay) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (replaced == Replaced::InAGroup ? ", held by a group" : ""));
            const TempDir dir;
            const std::string path = dir.File("a.Key");
            WriteBytes(path, "old");
            FileVersion version;
            ASSERT_EQ(ReadWithVersion(path, version), "old");
            ASSERT_TRUE(version.known);
            CommitGroup group;
            EXPECT_EQ(WriteBack(path, "mine", version,
                                replaced == Replaced::InAGroup ? &group : nullptr,
                                [&] { c.meanwhile(path); }),
                      c.expected);
            if (c.left.empty()) {
                EXPECT_FALSE(std::filesystem::exists(dir.Path() / "a.Key"));
            } else {
                EXPECT_EQ(ReadBytes(path), c.left);
            }
            // Nothing of the refused write is left beside the file.
            EXPECT_EQ(test::FolderEntries(dir.Path()).size(), c.left.empty() ? 0U : 1U);
        }
    }
}

// Writers on several threads each add their own lines to one file, reading it again whenever
// another got in first: every line of every writer is there at the end.
void WritersAddLines(Replaced replaced) {
    constexpr int Writers = 8;
    constexpr int LinesEach = 12;
    const TempDir dir;
    const std::string path = dir.File("shared.ini");
    WriteBytes(path, "[main]\n");
    std::atomic<std::int32_t> failure{0}; // a code other than another writer's getting in first
    std::vector<std::thread> threads;
    for (int writer = 0; writer < Writers; ++writer) {
        threads.emplace_back([&, writer] {
            for (int line = 0; line < LinesEach; ++line) {
                for (;;) {
                    FileVersion version;
                    const std::string text = ReadWithVersion(path, version);
                    // Each writer its own group: a run of many files is one writer.
                    CommitGroup group;
                    const std::int32_t code = WriteBack(
                        path,
                        text + "w" + std::to_string(writer) + "l" + std::to_string(line) + "=1\n",
                        version, replaced == Replaced::InAGroup ? &group : nullptr);
                    if (code == 0) {
                        break;
                    }
                    if (code != FileChangedSinceRead && code != FileChangedWhileRead) {
                        failure = code;
                        return;
                    }
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failure, 0);
    const std::string text = ReadBytes(path);
    for (int writer = 0; writer < Writers; ++writer) {
        for (int line = 0; line < LinesEach; ++line) {
            const std::string entry = "w" + std::to_string(writer) + "l" + std::to_string(line);
            EXPECT_NE(text.find("\n" + entry + "=1\n"), std::string::npos) << entry;
        }
    }
    EXPECT_EQ(test::FolderEntries(dir.Path()), std::vector<std::string>{"shared.ini"});
}

TEST(WriterCheck, WritersThatRedoTheirChangeLoseNothing) {
    for (const Replaced replaced : EachWay) {
        SCOPED_TRACE(replaced == Replaced::InAGroup ? "held by groups" : "at once");
        WritersAddLines(replaced);
    }
}

} // namespace
} // namespace cryptbf::platform
