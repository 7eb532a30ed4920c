// The sealing half of the streams (container internals), shared by SealFile, which fills its
// buffers straight from the source file, and SealingWriter, which is handed the text in pieces.
// The text goes into one of two buffers after the envelope's marker; a full buffer is ciphered
// but for its last block (the end of the text decides the padding, and it may be still to come)
// and written on another thread while the other buffer fills. The output is the signature and
// the envelope, byte for byte those of SaveProtectedFile, however the text was cut.
#pragma once

#include "cipher/block_cipher.h"
#include "container/stream_buffer.h"
#include "container/write_behind.h"
#include "platform/file_stream.h"
#include "platform/file_version.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace cryptbf::stream {

class Sealer final {
public:
    // textSize: about how long the text is (it sizes the buffers; any length is taken).
    Sealer(std::uint64_t textSize, std::size_t chunkSize);
    Sealer(const Sealer&) = delete;
    Sealer& operator=(const Sealer&) = delete;

    // Before Open. Throws "Zero length key" for an empty key.
    void SetKey(std::string_view key);
    // Prepares the replacement of the protected file at path (see platform::ReplacingWriter)
    // and writes the signature. 0 or a system error code.
    std::int32_t Open(std::string_view path, const std::optional<platform::FileVersion>& expected);

    // Before anything is sealed: the text held so far (what the first fill read).
    std::string_view Held() const;
    // Reads the next piece of the text from reader into the free buffer room. Seals nothing: a
    // full buffer (not AtEnd) is sealed by SealFull. 0 or the read's system error code.
    std::int32_t Fill(platform::FileReader& reader);
    // Whether the reader's last fill reached the end of its file.
    bool AtEnd() const { return m_buffer->AtEnd(); }
    // Seals a full buffer but for its last block and starts the other with that block. 0, or once
    // any write has failed its system error code.
    std::int32_t SealFull();
    // Appends text, sealing each buffer it fills. 0, or once any write has failed its code.
    std::int32_t Append(std::span<const std::byte> text);
    // Seals the end of the text with its padding and waits until all is written; the source of
    // the text may be closed then. 0, or the system error code of the write that failed.
    std::int32_t Finish();
    // Puts the protected file in place (platform::ReplacingWriter::Commit). After Finish.
    std::int32_t Commit() { return m_writer.Commit(); }

private:
    std::optional<BlowfishContext> m_context;
    Buffer m_first;
    Buffer m_second;
    Buffer* m_buffer = &m_first;
    Buffer* m_spare = &m_second;
    platform::ReplacingWriter m_writer;
    // After the buffers it writes from and the writer it writes to: it waits for its piece in
    // flight when dropped.
    WriteBehind m_behind{m_writer};
};

} // namespace cryptbf::stream
