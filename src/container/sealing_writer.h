// Sealing a text handed in pieces, the mirror of TextSink: whoever holds the text (a caller's
// buffer, lines rewritten as a file is deciphered) writes it into the protected file piece by
// piece, and no plain copy of it is made anywhere but in the writer's two fixed-size buffers,
// which are wiped. The file written is byte for byte SaveProtectedFile's for the whole text,
// however the text is cut; it replaces the target as SealFile's does (platform/file_stream.h: a
// new file beside it put in its place at Commit, owner and permissions kept; a target that is not
// a regular file is written into), and until Commit succeeds the target keeps what it held.
#pragma once

#include "container/protected_stream.h"
#include "platform/file_version.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace cryptbf {

namespace stream {
class Sealer;
}

class SealingWriter final {
public:
    // key: the cipher key; throws "Zero length key" for an empty one. textSize: about how long
    // the text will be, where the caller knows it (it sizes the buffers; any length is taken).
    // chunkSize: the most each buffer holds (a multiple of 8, at least 64; tests take small ones
    // to reach the buffers' edges with small texts).
    explicit SealingWriter(std::string_view key,
                           std::optional<std::uint64_t> textSize = std::nullopt,
                           std::size_t chunkSize = StreamChunkSize);
    ~SealingWriter();
    SealingWriter(const SealingWriter&) = delete;
    SealingWriter& operator=(const SealingWriter&) = delete;

    // Prepares the protected file at path (UTF-8); nothing at path changes yet. expected: the
    // version the text was made from (a file opened, changed and sealed again); Commit then
    // replaces the file only while it is still that version, and fails with
    // platform::FileChangedSinceRead otherwise. 0 or the system error code of the failed step.
    std::int32_t Open(std::string_view path,
                      const std::optional<platform::FileVersion>& expected = std::nullopt);
    // Seals the next piece of the text (any size, empty too). After Open; 0, or once any step
    // has failed its system error code (and nothing more is taken).
    std::int32_t Write(std::span<const std::byte> text);
    // Seals the end of the text and puts the protected file in place; once. 0, or the system
    // error code with which the target kept what it held.
    std::int32_t Commit();

private:
    enum class Step { Unopened, Writing, Committed };

    std::unique_ptr<stream::Sealer> m_sealer;
    Step m_step = Step::Unopened;
    std::int32_t m_failure = 0;
};

} // namespace cryptbf
