/*
 * Holds a Sealer to the order Open, Write, Commit: a call out of turn throws, while the first
 * system error is kept and returned by later calls.
 */
#include "container/sealing_writer.h"

#include "container/sealer.h"
#include "container/stream_buffer.h"

#include <stdexcept>

namespace cryptbf {

SealingWriter::SealingWriter(std::string_view key, std::optional<std::uint64_t> textSize,
                             std::size_t chunkSize) {
    // Comes before the Sealer is built, whose buffers clamp their size between 8 blocks and
    // chunkSize: std::clamp needs its bounds in that order.
    stream::CheckChunkSize(chunkSize);
    m_sealer = std::make_unique<stream::Sealer>(textSize.value_or(chunkSize), chunkSize);
    m_sealer->SetKey(key);
}

SealingWriter::~SealingWriter() = default;

std::int32_t SealingWriter::Open(std::string_view path,
                                 const std::optional<platform::FileVersion>& expected) {
    if (m_step != Step::Unopened) {
        throw std::logic_error("SealingWriter::Open called twice");
    }
    // Set first, so a failed Open cannot be repeated; Write and Commit then return its code.
    m_step = Step::Writing;
    m_failure = m_sealer->Open(path, expected);
    return m_failure;
}

std::int32_t SealingWriter::Write(std::span<const std::byte> text) {
    if (m_step != Step::Writing) {
        throw std::logic_error("SealingWriter::Write outside Open and Commit");
    }
    if (m_failure == 0) {
        m_failure = m_sealer->Append(text);
    }
    return m_failure;
}

std::int32_t SealingWriter::Commit() {
    if (m_step != Step::Writing) {
        throw std::logic_error("SealingWriter::Commit outside Open and Commit");
    }
    m_step = Step::Committed;
    // After an earlier failure neither call runs, so a partial text is not committed.
    if (m_failure == 0) {
        m_failure = m_sealer->Finish();
    }
    if (m_failure == 0) {
        m_failure = m_sealer->Commit();
    }
    return m_failure;
}

} // namespace cryptbf
