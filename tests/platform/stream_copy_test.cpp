/*
 * Feeds a stream copy from a fake stream and checks that it returns the same bytes, or the error
 * code of the read that failed.
 */
#include "platform/common/stream_copy.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf::platform {
namespace {

constexpr std::size_t Piece = std::size_t{1} << 20;
// Differs from the failure code 5 used below, so the result shows which of the two was returned.
constexpr std::int32_t OutOfMemory = 12;

// A stream that gives bytes, then its end, or fails with failure once failAfter bytes are given.
struct FakeStream {
    std::string bytes;
    std::size_t given = 0;
    std::size_t failAfter = SIZE_MAX;
    std::int32_t failure = 0;

    StreamCopy::ReadCall Reader() {
        return [this](char* text, std::size_t size, std::size_t& got) -> std::int32_t {
            const std::size_t limit = std::min(bytes.size(), failAfter);
            got = std::min(size, limit - given);
            std::copy_n(bytes.data() + given, got, text);
            given += got;
            // A failing read still hands over the bytes before the failure. One that is filled
            // exactly up to failAfter succeeds, and the next read fails with none.
            return got < size && given == failAfter ? failure : 0;
        };
    }
};

std::string Pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // The i / Piece term shifts the sequence in each piece, so swapped or repeated pieces show
        // up: byte 0 is 0, byte Piece is 40.
        text[i] = static_cast<char>((i * 7 + i / Piece) % 251);
    }
    return text;
}

TEST(StreamCopy, KeepsEveryByteAcrossPieceBoundaries) {
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, Piece - 1, Piece, Piece + 1, 2 * Piece + 12345}) {
        FakeStream stream{Pattern(size)};
        StreamCopy copy;
        ASSERT_EQ(copy.ReadAll(stream.Reader(), OutOfMemory), 0) << size;
        ASSERT_EQ(copy.Size(), size);

        // Read back in steps that straddle the pieces, then once more past the end.
        std::string back;
        // Steps of 349530 bytes make the third read cross the first boundary, ending 14 bytes
        // beyond it.
        std::vector<char> buffer(Piece / 3 + 5);
        while (const std::size_t got = copy.CopyOut(back.size(), buffer.data(), buffer.size())) {
            back.append(buffer.data(), got);
        }
        EXPECT_TRUE(back == stream.bytes) << size;
        EXPECT_EQ(copy.CopyOut(size + 10, buffer.data(), buffer.size()), 0U);
    }
}

TEST(StreamCopy, GivesTheReadsErrorCode) {
    // The failure comes ten bytes into the second piece, after one piece has been read whole.
    FakeStream stream{Pattern(Piece + 100), 0, Piece + 10, 5};
    StreamCopy copy;
    EXPECT_EQ(copy.ReadAll(stream.Reader(), OutOfMemory), 5);
}

} // namespace
} // namespace cryptbf::platform
