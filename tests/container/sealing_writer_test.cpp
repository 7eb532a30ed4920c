// Sealing a text handed in pieces against the whole-text definition (SaveProtectedFile), however
// the text is cut and whatever size the writer was told; what a failure in the middle leaves
// behind; and the replace that holds only while the target is the version the text was made from.
#include "container/protected_file.h"
#include "container/protected_stream.h"
#include "container/sealing_writer.h"
#include "file_test_support.h"
#include "platform/file_io.h"
#include "platform/file_version.h"
#include "random_text.h"
#include "temp_dir.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

using namespace std::string_literals;
using platform::FileStep;
using test::RandomText;
using test::ScopedFileStepHook;
using test::TempDir;

constexpr std::string_view Key = "pieces key";
constexpr std::size_t SmallChunk = 64;
constexpr std::size_t Chunk = StreamChunkSize;

std::span<const std::byte> Bytes(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

struct StringSink final : TextSink {
    explicit StringSink(std::string& text) : m_text(text) {}
    bool Write(std::span<const std::byte> piece) override {
        m_text.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return true;
    }
    std::string& m_text;
};

// How a text is cut: the size of each next piece (0 for an empty one), the last piece taking
// what remains.
using Cut = std::function<std::size_t(std::size_t index)>;

struct CutCase {
    const char* name;
    Cut cut;
    bool fine = false; // pieces of a few bytes: millions of calls for a large text
};

std::vector<CutCase> Cuts(std::size_t chunk) {
    return {
        {"whole", [](std::size_t) { return std::string::npos; }},
        {"byte by byte", [](std::size_t) { return std::size_t{1}; }, true},
        {"pieces of 7", [](std::size_t) { return std::size_t{7}; }, true},
        {"pieces of a block", [](std::size_t) { return std::size_t{8}; }, true},
        {"pieces of 9", [](std::size_t) { return std::size_t{9}; }, true},
        {"a buffer less one", [chunk](std::size_t) { return chunk - 1; }},
        {"a buffer", [chunk](std::size_t) { return chunk; }},
        {"a buffer and one", [chunk](std::size_t) { return chunk + 1; }},
        {"empty pieces between", [](std::size_t i) { return i % 2 == 0 ? 0 : std::size_t{5}; },
         true},
        {"random sizes",
         [chunk](std::size_t i) {
             std::mt19937 random(static_cast<std::uint32_t>(i) + 1);
             return std::size_t{random() % (2 * chunk + 2)};
         }},
    };
}

// Seals text through a writer cut by cut into path. 0 or the first failure's code.
std::int32_t SealInPieces(const std::string& path, std::string_view text, const Cut& cut,
                          std::optional<std::uint64_t> told, std::size_t chunk) {
    SealingWriter writer(Key, told, chunk);
    if (const std::int32_t code = writer.Open(path); code != 0) {
        return code;
    }
    for (std::size_t i = 0, at = 0; at < text.size(); ++i) {
        const std::size_t size = std::min(cut(i), text.size() - at);
        if (const std::int32_t code = writer.Write(Bytes(text.substr(at, size))); code != 0) {
            return code;
        }
        at += size;
    }
    return writer.Commit();
}

TEST(SealingWriter, WritesWhatSaveProtectedFileWritesHoweverTheTextIsCut) {
    struct SizeCase {
        std::size_t chunk;
        std::size_t size;
        std::string end; // the text's last bytes: the padding rule looks at them
    };
    std::vector<SizeCase> sizes;
    const std::size_t c = SmallChunk;
    // At block edges and at the buffer's edges, the 5 bytes of the envelope's marker in front.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{11}, c - 6,
          c - 5, c - 4, c, c + 3, 2 * c - 5, 5 * c + 7}) {
        for (const std::string& end : {"x"s, "\x00"s, std::string(9, '\x01')}) {
            sizes.push_back({c, size, end});
        }
    }
    for (const std::size_t size : {Chunk - 5, Chunk + 1, 2 * Chunk + 3}) {
        sizes.push_back({Chunk, size, "\x00"s});
    }
    const TempDir dir;
    const std::string sealed = dir.File("pieces.Key");
    const std::string whole = dir.File("whole.Key");
    std::uint32_t seed = 1;
    for (const auto& s : sizes) {
        std::string text = RandomText(s.size, seed++);
        const std::size_t run = std::min(s.size, s.end.size());
        text.replace(s.size - run, run, s.end.substr(s.end.size() - run));
        ASSERT_TRUE(SaveProtectedFile(whole, text, Key));
        const std::string expected = test::ReadBytes(whole);
        for (const auto& cut : Cuts(s.chunk)) {
            if (s.chunk == Chunk && cut.fine) {
                continue; // nothing the smaller buffer does not show
            }
            // Told the size, told nothing, told far too little: the bytes are the same.
            std::vector<std::optional<std::uint64_t>> tolds{s.size};
            if (s.chunk == SmallChunk) {
                tolds.insert(tolds.end(), {std::nullopt, 0});
            }
            for (const std::optional<std::uint64_t> told : tolds) {
                SCOPED_TRACE("buffer " + std::to_string(s.chunk) + ", size " +
                             std::to_string(s.size) + ", cut " + cut.name + ", told " +
                             (told ? std::to_string(*told) : "nothing"));
                ASSERT_EQ(SealInPieces(sealed, text, cut.cut, told, s.chunk), 0);
                ASSERT_EQ(test::ReadBytes(sealed), expected);
            }
        }
    }
}

// A failure after several pieces have gone out leaves the old target whole and no temporary
// file; the writer then takes nothing more, and its commit reports the failure.
TEST(SealingWriter, AFailureInTheMiddleKeepsTheOldTarget) {
    struct FaultCase {
        const char* name;
        FileStep step;
        int callsBefore; // calls of the step that succeed first
        std::size_t chunk;
    };
    const FaultCase cases[] = {
        {"disk full at the third write", FileStep::Write, 2, SmallChunk},
        // Buffers this large are written while the next one fills.
        {"disk full at the third write, written behind", FileStep::Write, 2, Chunk},
        {"flush fails", FileStep::Sync, 0, SmallChunk},
        {"rename fails", FileStep::Rename, 0, SmallChunk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = RandomText(5 * c.chunk + c.chunk / 2, 7);
        const TempDir dir;
        const std::string target = dir.File("target.Key");
        test::WriteBytes(target, "old target");
        int calls = 0;
        const ScopedFileStepHook hook([&](FileStep step) -> std::int32_t {
            return step == c.step && calls++ >= c.callsBefore ? EIO : 0;
        });
        {
            SealingWriter writer(Key, text.size(), c.chunk);
            ASSERT_EQ(writer.Open(target), 0);
            std::int32_t code = 0;
            for (std::size_t at = 0; at < text.size() && code == 0; at += c.chunk / 3) {
                code = writer.Write(Bytes(std::string_view(text).substr(at, c.chunk / 3)));
            }
            if (c.step == FileStep::Write) {
                EXPECT_EQ(code, EIO) << "a failed write is told by the next piece at the latest";
                EXPECT_EQ(writer.Write(Bytes("more")), EIO);
            }
            EXPECT_EQ(writer.Commit(), EIO);
            EXPECT_EQ(test::ReadBytes(target), "old target");
        }
        EXPECT_EQ(test::ReadBytes(target), "old target");
        EXPECT_EQ(test::FolderEntries(dir.Path()), std::vector<std::string>{"target.Key"});
    }
}

// Nothing is at the path until the commit, and a writer dropped uncommitted leaves nothing.
TEST(SealingWriter, ANewFileAppearsOnlyWhenCommitted) {
    const TempDir dir;
    const std::string path = dir.File("new.Key");
    const std::string text = RandomText(3 * SmallChunk, 3);
    {
        SealingWriter dropped(Key, std::nullopt, SmallChunk);
        ASSERT_EQ(dropped.Open(path), 0);
        ASSERT_EQ(dropped.Write(Bytes(text)), 0);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(path)));
    }
    EXPECT_TRUE(test::FolderEntries(dir.Path()).empty());
    SealingWriter writer(Key, std::nullopt, SmallChunk);
    ASSERT_EQ(writer.Open(path), 0);
    ASSERT_EQ(writer.Write(Bytes(text)), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(path)));
    ASSERT_EQ(writer.Commit(), 0);
    EXPECT_EQ(test::FolderEntries(dir.Path()), std::vector<std::string>{"new.Key"});
    std::string opened;
    StringSink sink(opened);
    EXPECT_EQ(OpenProtectedFileInto(path, Key, sink).result, StreamResult::Done);
    EXPECT_EQ(opened, text);
}

// A text made from one version of the file replaces only that version: another writer's change
// meanwhile is never undone.
TEST(SealingWriter, ReplacesOnlyTheVersionTheTextWasMadeFrom) {
    const TempDir dir;
    const std::string path = dir.File("shared.Key");
    ASSERT_TRUE(SaveProtectedFile(path, "[a]\nk=1\n", Key));
    const std::optional<platform::FileVersion> read = platform::VersionAt(path);
    ASSERT_TRUE(read.has_value());

    SealingWriter late(Key);
    ASSERT_EQ(late.Open(path, read), 0);
    ASSERT_EQ(late.Write(Bytes("[a]\nk=2\n")), 0);
    ASSERT_TRUE(SaveProtectedFile(path, "[a]\nk=3\n", Key)); // another writer, meanwhile
    const std::string theirs = test::ReadBytes(path);
    EXPECT_EQ(late.Commit(), platform::FileChangedSinceRead);
    EXPECT_EQ(test::ReadBytes(path), theirs);

    SealingWriter onTime(Key);
    ASSERT_EQ(onTime.Open(path, platform::VersionAt(path)), 0);
    ASSERT_EQ(onTime.Write(Bytes("[a]\nk=4\n")), 0);
    ASSERT_EQ(onTime.Commit(), 0);
    ASSERT_TRUE(SaveProtectedFile(dir.File("expected.Key"), "[a]\nk=4\n", Key));
    EXPECT_EQ(test::ReadBytes(path), test::ReadBytes(dir.File("expected.Key")));
}

TEST(SealingWriter, CallerMistakesThrow) {
    EXPECT_THROW(SealingWriter(""), std::runtime_error); // "Zero length key"
    EXPECT_THROW(SealingWriter(Key, std::nullopt, 60), std::invalid_argument);
    SealingWriter unopened(Key);
    EXPECT_THROW(unopened.Write(Bytes("text")), std::logic_error);
    const TempDir dir;
    SealingWriter writer(Key);
    ASSERT_EQ(writer.Open(dir.File("once.Key")), 0);
    ASSERT_EQ(writer.Commit(), 0);
    EXPECT_THROW(writer.Commit(), std::logic_error);
    EXPECT_THROW(writer.Write(Bytes("late")), std::logic_error);
}

} // namespace
} // namespace cryptbf
