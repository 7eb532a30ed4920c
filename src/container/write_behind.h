// Writes a stream's pieces on a second thread while the caller reads and ciphers the next one, so
// that the disk and the cipher work at the same time. At most one piece is in flight: the caller
// alternates two buffers and may refill a buffer once the piece after it has been handed over.
#pragma once

#include "platform/file_stream.h"

#include <cstddef>
#include <cstdint>
#include <future>
#include <span>

namespace cryptbf {

class WriteBehind final {
public:
    explicit WriteBehind(platform::ReplacingWriter& writer) : m_writer(writer) {}
    // Waits for the piece in flight: its bytes belong to the caller's buffers.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Waits for the piece in flight, then starts writing bytes, which must stay untouched until
    // the next Write or Finish returns. 0, or once any write has failed its system error code.
    std::int32_t Write(std::span<const std::byte> bytes);
    // Waits for the piece in flight. 0, or the system error code of the write that failed.
    std::int32_t Finish();

private:
    platform::ReplacingWriter& m_writer;
    std::future<std::int32_t> m_inFlight;
    std::int32_t m_error = 0;
};

} // namespace cryptbf
