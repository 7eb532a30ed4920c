// The streamed sealing, opening and sealing again against the whole-text definition
// (SaveProtectedFile, StripSignature and DecryptText), around the edges of blocks and of the
// streaming buffer, and what a failure in the middle of a stream leaves behind.
#include "cipher/envelope.h"
#include "container/protected_file.h"
#include "container/protected_stream.h"
#include "file_test_support.h"
#include "random_text.h"
#include "sealed_file.h"
#include "temp_dir.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

using namespace std::string_literals;
using platform::FileStep;
using test::RandomText;
using test::ScopedFileStepHook;
using test::Sealed;
using test::TempDir;

constexpr std::string_view Key = "stream key";
constexpr std::size_t Chunk = StreamChunkSize;

// A text of size bytes whose end is the given run (the padding rule looks at it).
std::string TextEndingIn(std::size_t size, std::string_view end, std::uint32_t seed) {
    std::string text = RandomText(size, seed);
    const std::size_t run = std::min(size, end.size());
    text.replace(size - run, run, end.substr(end.size() - run));
    return text;
}

constexpr std::string_view NewKey = "new stream key";

// Keeps what it is handed; refuses once it holds more than refuseAfter bytes.
struct StringSink final : TextSink {
    std::string text;
    std::size_t refuseAfter = std::string::npos;
    bool Write(std::span<const std::byte> piece) override {
        if (text.size() > refuseAfter) {
            return false;
        }
        text.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return true;
    }
};

// A buffer this small puts the buffer's edges within reach of small texts.
constexpr std::size_t SmallChunk = 64;

struct SizeCase {
    std::size_t chunk;
    std::size_t size;
    std::string end; // the text's last bytes
};

// Sizes at block edges and at the buffer's edges (with the 5 marker bytes in front when sealing,
// and the 10 signature bytes when opening), for texts ending in runs of 0x00 and 0x01; and a few
// at the edges of the buffer the commands use.
std::vector<SizeCase> SizeCases() {
    std::vector<SizeCase> cases;
    const std::string ends[] = {
        "x",         "\x00"s,    "\x01"s, std::string(9, '\x00'), std::string(12, '\x01'),
        "\x01\x00"s, "\x00\x01"s};
    const std::size_t c = SmallChunk;
    for (const std::size_t size :
         {std::size_t{0},  std::size_t{1}, std::size_t{3},  std::size_t{7},
          std::size_t{8},  std::size_t{9}, std::size_t{11}, std::size_t{16},
          std::size_t{17}, c - 14,         c - 13,          c - 6,
          c - 5,           c - 4,          c - 1,           c,
          c + 1,           c + 3,          c + 11,          2 * c - 13,
          2 * c - 5,       2 * c + 7,      10 * c + 5}) {
        for (const auto& end : ends) {
            cases.push_back({c, size, end});
        }
    }
    for (const std::size_t size : {Chunk - 5, Chunk + 1, 2 * Chunk + 3}) {
        cases.push_back({Chunk, size, "\x00"s});
    }
    return cases;
}

TEST(ProtectedStream, SealsAndOpensExactlyAsTheWholeTextOperations) {
    const TempDir dir;
    const std::string source = dir.File("source.ini");
    const std::string sealed = dir.File("source.key");
    const std::string opened = dir.File("opened.ini");
    std::uint32_t seed = 1;
    for (const auto& c : SizeCases()) {
        SCOPED_TRACE("buffer " + std::to_string(c.chunk) + ", size " + std::to_string(c.size) +
                     ", ending in " + std::to_string(c.end.size()) + " x 0x" +
                     std::to_string(static_cast<unsigned char>(c.end.back())));
        const std::string text = TextEndingIn(c.size, c.end, seed++);
        test::WriteBytes(source, text);

        ASSERT_EQ(detail::SealFile(source, sealed, Key, c.chunk).result, StreamResult::Done);
        ASSERT_EQ(test::ReadBytes(sealed), Sealed(text, Key));

        const OpenFileResult result = detail::OpenProtectedFileTo(sealed, opened, Key, c.chunk);
        EXPECT_EQ(result.result, StreamResult::Done);
        EXPECT_EQ(result.signature, SignatureSeen::Yes);
        ASSERT_EQ(test::ReadBytes(opened), text);

        StringSink sink;
        EXPECT_EQ(detail::OpenProtectedFileInto(sealed, Key, sink, c.chunk).result,
                  StreamResult::Done);
        ASSERT_EQ(sink.text, text);

        ASSERT_EQ(detail::ResealProtectedFile(sealed, Key, NewKey, c.chunk).result,
                  StreamResult::Done);
        ASSERT_EQ(test::ReadBytes(sealed), Sealed(text, NewKey));
    }
}

TEST(ProtectedStream, OpensWhatDecryptTextOpensAndRefusesWhatItRefuses) {
    struct OpenCase {
        const char* name;
        std::string file;
        StreamResult result;
        SignatureSeen signature;
    };
    const std::string big = RandomText(Chunk + 100, 7); // more than one buffer
    std::string envelope;
    EncryptText(big, Key, envelope);
    std::string small;
    EncryptText("a=1\r\n", Key, small);
    const OpenCase cases[] = {
        {"trailing bytes after the envelope", Sealed(big, Key) + "1234567", StreamResult::Done,
         SignatureSeen::Yes},
        {"capital signature", "<CRYPT:BF>" + small, StreamResult::Done, SignatureSeen::Yes},
        {"no signature, an envelope", envelope, StreamResult::Done, SignatureSeen::No},
        {"marker in capitals",
         [] {
             std::string padded;
             AddPadding(";BF\r\nk=v", EnvelopeBlockSize, padded);
             std::string raw;
             EncryptRaw(padded, Key, raw);
             return std::string(CipherSignature) + raw;
         }(),
         StreamResult::Done, SignatureSeen::Yes},
        {"no signature, a plain text", "[a]\r\nb=1\r\n", StreamResult::WrongKey, SignatureSeen::No},
        {"empty file", "", StreamResult::WrongKey, SignatureSeen::No},
        {"signature alone", "<crypt:bf>", StreamResult::WrongKey, SignatureSeen::Yes},
        {"less than a block after the signature", "<crypt:bf>1234567", StreamResult::WrongKey,
         SignatureSeen::Yes},
        {"sealed under another key",
         [&] {
             std::string other;
             EncryptText(big, "other key", other);
             return std::string(CipherSignature) + other;
         }(),
         StreamResult::WrongKey, SignatureSeen::Yes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        test::WriteBytes(dir.File("in.key"), c.file);
        test::WriteBytes(dir.File("out.ini"), "old");

        const OpenFileResult result =
            OpenProtectedFileTo(dir.File("in.key"), dir.File("out.ini"), Key);
        EXPECT_EQ(result.result, c.result);
        EXPECT_EQ(result.signature, c.signature);

        std::string body = c.file;
        StripSignature(body, body);
        std::string text;
        const bool opens = DecryptText(body, Key, text);
        EXPECT_EQ(opens, c.result == StreamResult::Done);
        EXPECT_EQ(test::ReadBytes(dir.File("out.ini")), opens ? text : "old");
        EXPECT_EQ(test::FolderEntries(dir.Path()), (std::vector<std::string>{"in.key", "out.ini"}));

        // The sink hears nothing from a key that does not open the file.
        StringSink sink;
        EXPECT_EQ(OpenProtectedFileInto(dir.File("in.key"), Key, sink).result, c.result);
        EXPECT_EQ(sink.text, opens ? text : "");

        // Sealed again: what sealing the opened text gives, with the signature and marker as
        // sealing writes them; a file the key does not open is left as it is.
        EXPECT_EQ(ResealProtectedFile(dir.File("in.key"), Key, NewKey).result, c.result);
        EXPECT_EQ(test::ReadBytes(dir.File("in.key")), opens ? Sealed(text, NewKey) : c.file);
        EXPECT_EQ(test::FolderEntries(dir.Path()), (std::vector<std::string>{"in.key", "out.ini"}));
    }
}

TEST(ProtectedStream, ASinkThatRefusesEndsTheOpening) {
    const TempDir dir;
    const std::string text = RandomText(3 * SmallChunk, 5);
    test::WriteBytes(dir.File("in.key"), Sealed(text, Key));
    StringSink sink;
    sink.refuseAfter = 0;

    const OpenFileResult result =
        detail::OpenProtectedFileInto(dir.File("in.key"), Key, sink, SmallChunk);
    EXPECT_EQ(result.result, StreamResult::CannotWrite);
    EXPECT_EQ(result.errorCode, 0);
    EXPECT_LT(sink.text.size(), text.size());
}

TEST(ProtectedStream, CopiesAFileIntoASinkAsItStands) {
    const TempDir dir;
    for (const std::size_t size : {std::size_t{0}, std::size_t{3}, Chunk, 2 * Chunk + 5}) {
        SCOPED_TRACE(size);
        const std::string text = RandomText(size, 9);
        test::WriteBytes(dir.File("plain.ini"), text);
        StringSink sink;
        EXPECT_EQ(CopyFileInto(dir.File("plain.ini"), sink).result, StreamResult::Done);
        EXPECT_EQ(sink.text, text);
    }
    StringSink sink;
    EXPECT_EQ(CopyFileInto(dir.File("missing.ini"), sink).result, StreamResult::CannotRead);
}

TEST(ProtectedStream, RefusesAProtectedSourceAndAMissingOne) {
    const TempDir dir;
    test::WriteBytes(dir.File("target.key"), "old");
    test::WriteBytes(dir.File("protected.ini"), "<CRYPT:bf>whatever follows");

    EXPECT_EQ(SealFile(dir.File("protected.ini"), dir.File("target.key"), Key).result,
              StreamResult::AlreadyProtected);
    EXPECT_EQ(SealFile(dir.File("missing.ini"), dir.File("target.key"), Key).result,
              StreamResult::CannotRead);
    EXPECT_EQ(OpenProtectedFileTo(dir.File("missing.key"), dir.File("target.key"), Key).result,
              StreamResult::CannotRead);
    EXPECT_EQ(SealFile(dir.File("protected.ini"), dir.File("no-folder/target.key"), Key).result,
              StreamResult::AlreadyProtected);
    test::WriteBytes(dir.File("plain.ini"), "a=1");
    EXPECT_EQ(SealFile(dir.File("plain.ini"), dir.File("no-folder/target.key"), Key).result,
              StreamResult::CannotWrite);
    EXPECT_EQ(test::ReadBytes(dir.File("target.key")), "old");
}

TEST(ProtectedStream, SamePathForSourceAndTargetIsReplacedInBothDirections) {
    const TempDir dir;
    const std::string path = dir.File("MyIni.ini");
    const std::string text = TextEndingIn(Chunk + 9, "\x00\x00"s, 3);
    test::WriteBytes(path, text);

    ASSERT_EQ(SealFile(path, path, Key).result, StreamResult::Done);
    EXPECT_EQ(test::ReadBytes(path), Sealed(text, Key));
    EXPECT_EQ(SealFile(path, path, Key).result, StreamResult::AlreadyProtected);
    ASSERT_EQ(OpenProtectedFileTo(path, path, Key).result, StreamResult::Done);
    EXPECT_EQ(test::ReadBytes(path), text);
    EXPECT_EQ(test::FolderEntries(dir.Path()), std::vector<std::string>{"MyIni.ini"});
}

// A failure after several pieces have gone out leaves the old target whole and no temporary
// file.
TEST(ProtectedStream, AFailureInTheMiddleOfALargeStreamKeepsTheOldTarget) {
    struct FaultCase {
        const char* name;
        FileStep step;
        int callsBefore; // calls of the step that succeed first
        StreamResult sealResult;
        StreamResult openResult;
        std::size_t chunk;
    };
    const FaultCase cases[] = {
        {"disk full at the third write", FileStep::Write, 2, StreamResult::CannotWrite,
         StreamResult::CannotWrite, SmallChunk},
        {"read error in the third chunk", FileStep::Read, 2, StreamResult::CannotRead,
         StreamResult::CannotRead, SmallChunk},
        {"flush fails", FileStep::Sync, 0, StreamResult::CannotWrite, StreamResult::CannotWrite,
         SmallChunk},
        {"rename fails", FileStep::Rename, 0, StreamResult::CannotWrite, StreamResult::CannotWrite,
         SmallChunk},
        // Chunks this large are written while the next one is ciphered.
        {"disk full at the third write, written behind", FileStep::Write, 2,
         StreamResult::CannotWrite, StreamResult::CannotWrite, Chunk},
#ifndef _WIN32
        // Linux reports a failed write-back to one flush only: the final flush would succeed,
        // so the failure of one started early must be the one that counts.
        {"a flush started while writing fails", FileStep::SyncAhead, 0, StreamResult::CannotWrite,
         StreamResult::CannotWrite, Chunk},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Half a chunk at the end: with large chunks even the last piece is written behind.
        const std::string text = RandomText(5 * c.chunk + c.chunk / 2, 11);
        const TempDir dir;
        test::WriteBytes(dir.File("big.ini"), text);
        test::WriteBytes(dir.File("big.key"), Sealed(text, Key));
        test::WriteBytes(dir.File("target"), "old target");
        const auto expectOldTarget = [&] {
            EXPECT_EQ(test::ReadBytes(dir.File("target")), "old target");
            EXPECT_EQ(test::FolderEntries(dir.Path()),
                      (std::vector<std::string>{"big.ini", "big.key", "target"}));
        };
        int calls = 0;
        const ScopedFileStepHook hook([&](FileStep step) -> std::int32_t {
            return step == c.step && calls++ >= c.callsBefore ? EIO : 0;
        });

        // The failed step's own code comes back, to be named to the user.
        const SealResult sealed =
            detail::SealFile(dir.File("big.ini"), dir.File("target"), Key, c.chunk);
        EXPECT_EQ(sealed.result, c.sealResult);
        EXPECT_EQ(sealed.errorCode, EIO);
        expectOldTarget();
        calls = 0;
        const OpenFileResult opened =
            detail::OpenProtectedFileTo(dir.File("big.key"), dir.File("target"), Key, c.chunk);
        EXPECT_EQ(opened.result, c.openResult);
        EXPECT_EQ(opened.errorCode, EIO);
        expectOldTarget();
        calls = 0;
        const OpenFileResult resealed =
            detail::ResealProtectedFile(dir.File("big.key"), Key, NewKey, c.chunk);
        EXPECT_EQ(resealed.result, c.openResult);
        EXPECT_EQ(resealed.errorCode, EIO);
        EXPECT_EQ(test::ReadBytes(dir.File("big.key")), Sealed(text, Key));
        expectOldTarget();
    }
}

#ifndef _WIN32
// Another program saving the source in place while it is sealed (truncate, write a little, as an
// editor does): what was read is neither version, so nothing is sealed and the target stays.
TEST(ProtectedStream, ASourceRewrittenWhileItIsReadIsNotSealed) {
    const std::string text = RandomText(5 * SmallChunk + SmallChunk / 2, 12);
    const TempDir dir;
    test::WriteBytes(dir.File("big.ini"), text);
    test::WriteBytes(dir.File("target"), "old target");
    int reads = 0;
    const ScopedFileStepHook hook([&](FileStep step) -> std::int32_t {
        if (step == FileStep::Read && ++reads == 2) {
            test::WriteBytes(dir.File("big.ini"), "[new]\nsaved=1\n");
        }
        return 0;
    });

    EXPECT_EQ(detail::SealFile(dir.File("big.ini"), dir.File("target"), Key, SmallChunk).result,
              StreamResult::CannotRead);
    EXPECT_EQ(test::ReadBytes(dir.File("target")), "old target");
    EXPECT_EQ(test::FolderEntries(dir.Path()), (std::vector<std::string>{"big.ini", "target"}));
}
#endif

// Beyond 4 GiB: every 32-bit boundary in sizes and offsets is crossed. Set
// CRYPTBF_LARGE_FILE_TESTS=1 to run it (it writes two dense files of 5 GiB beside a sparse source).
TEST(ProtectedStream, FiveGibibyteFileSealsAndOpensBack) {
    if (std::getenv("CRYPTBF_LARGE_FILE_TESTS") == nullptr) {
        GTEST_SKIP() << "set CRYPTBF_LARGE_FILE_TESTS=1 to seal and open a 5 GiB file";
    }
    constexpr std::uint64_t Size = std::uint64_t{5} << 30;
    const TempDir dir;
    const auto space = std::filesystem::space(dir.Path());
    if (space.available < 2 * Size + (std::uint64_t{1} << 30)) {
        GTEST_SKIP() << "needs 11 GiB free beside the temporary folder, has "
                     << (space.available >> 30) << " GiB";
    }
    // Sparse, with marks at the start, across the 2 GiB and 4 GiB lines and at the very end.
    const std::uint64_t marks[] = {0, (std::uint64_t{2} << 30) - 3, (std::uint64_t{4} << 30) - 5,
                                   Size - 1};
    {
        std::ofstream out(dir.Path() / "big.ini", std::ios::binary);
        for (const auto at : marks) {
            out.seekp(static_cast<std::streamoff>(at));
            out.put('M');
        }
    }
    ASSERT_EQ(std::filesystem::file_size(dir.Path() / "big.ini"), Size);

    ASSERT_EQ(SealFile(dir.File("big.ini"), dir.File("big.key"), Key).result, StreamResult::Done);
    EXPECT_EQ(std::filesystem::file_size(dir.Path() / "big.key"), 10 + Size + 8);
    ASSERT_EQ(OpenProtectedFileTo(dir.File("big.key"), dir.File("back.ini"), Key).result,
              StreamResult::Done);

    std::ifstream original(dir.Path() / "big.ini", std::ios::binary);
    std::ifstream back(dir.Path() / "back.ini", std::ios::binary);
    std::vector<char> a(Chunk), b(Chunk);
    std::uint64_t compared = 0;
    while (original.read(a.data(), static_cast<std::streamsize>(a.size())) ||
           original.gcount() > 0) {
        const auto got = original.gcount();
        back.read(b.data(), got);
        ASSERT_EQ(back.gcount(), got);
        ASSERT_TRUE(std::equal(a.begin(), a.begin() + got, b.begin()))
            << "differs near " << compared;
        compared += static_cast<std::uint64_t>(got);
    }
    EXPECT_EQ(compared, Size);
    EXPECT_FALSE(back.read(b.data(), 1));
}

} // namespace
} // namespace cryptbf
