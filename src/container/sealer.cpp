/*
 * Turns text into the signature and envelope by cycling two buffers through filling, in-place
 * ciphering and writing. SetKey and Open come first, then Fill with SealFull, or Append alone,
 * then Finish and Commit. Held cuts the marker off the current buffer, so it fits only until the
 * first SealFull swaps them.
 */
#include "container/sealer.h"

#include "cipher/envelope.h"
#include "container/protected_file.h"

#include <algorithm>
#include <utility>

namespace cryptbf::stream {

Sealer::Sealer(std::uint64_t textSize, std::size_t chunkSize)
    : m_first(textSize + EnvelopeMarker.size(), chunkSize),
      m_second(textSize + EnvelopeMarker.size(), chunkSize) {
    m_buffer->Append(EnvelopeMarker);
}

void Sealer::SetKey(std::string_view key) {
    m_context.emplace(ContextFor(key));
}

std::int32_t Sealer::Open(std::string_view path,
                          const std::optional<platform::FileVersion>& expected) {
    std::int32_t code = m_writer.Open(path, expected);
    if (code == 0) {
        code = m_writer.Write(Bytes(CipherSignature));
    }
    return code;
}

std::string_view Sealer::Held() const {
    return m_buffer->Text().substr(EnvelopeMarker.size());
}

std::int32_t Sealer::Fill(platform::FileReader& reader) {
    return m_buffer->Fill(reader);
}

std::int32_t Sealer::SealFull() {
    // With 64 bytes filled, 56 are ciphered and written, and the last 8 stay plain to be copied
    // into the spare.
    const std::size_t ready = m_buffer->Filled().size() - Block;
    const auto blocks = m_buffer->Filled().first(ready);
    Crypt(Direction::Encrypt, blocks, *m_context);
    // The write waits for the spare's piece in flight, so the spare is refilled after it.
    if (const std::int32_t code = m_behind.Write(blocks); code != 0) {
        return code;
    }
    m_spare->Restart(m_buffer->Text().substr(ready));
    std::swap(m_buffer, m_spare);
    return 0;
}

std::int32_t Sealer::Append(std::span<const std::byte> text) {
    while (!text.empty()) {
        // Sealing waits until more text comes, so a text that exactly fills the buffer is left for
        // Finish to pad.
        if (m_buffer->Room() == 0) {
            if (const std::int32_t code = SealFull(); code != 0) {
                return code;
            }
        }
        const std::size_t taken = std::min(text.size(), m_buffer->Room());
        m_buffer->Append({reinterpret_cast<const char*>(text.data()), taken});
        text = text.subspan(taken);
    }
    return 0;
}

std::int32_t Sealer::Finish() {
    // The buffer's allocation exceeds its capacity by two blocks, so the padding fits even with no
    // room left.
    m_buffer->AppendPadding();
    const auto blocks = m_buffer->Filled();
    Crypt(Direction::Encrypt, blocks, *m_context);
    const std::int32_t code = m_behind.Write(blocks);
    return code != 0 ? code : m_behind.Finish();
}

} // namespace cryptbf::stream
