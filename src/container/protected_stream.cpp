#include "container/protected_stream.h"

#include "cipher/block_cipher.h"
#include "cipher/envelope.h"
#include "container/protected_file.h"
#include "container/replacing_sink.h"
#include "container/sealer.h"
#include "container/stream_buffer.h"
#include "container/write_behind.h"
#include "platform/file_stream.h"
#include "platform/secure_wipe.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cryptbf {
namespace {

using stream::BeginsWithSignature;
using stream::Block;
using stream::Buffer;
using stream::Bytes;
using stream::CheckChunkSize;
using stream::ContextFor;
using stream::Crypt;
using stream::Direction;

// Where the padding starts among the deciphered bytes of the last piece: the envelope's rule reads
// only the end of the text, so it is given the last two blocks.
std::size_t TextEnd(std::string_view text) {
    const std::size_t tail = std::min(text.size(), 2 * Block);
    return text.size() - tail + UnpaddedSize(text.substr(text.size() - tail), Block);
}

// Where the deciphered envelope goes. Pieces arrive in order: whole blocks at the front of the
// buffer, deciphered in place; the text is their bytes [textBegin, textEnd) (the marker lies
// before textBegin in the first piece, the padding after textEnd in the last).
class OpenedTarget {
public:
    virtual ~OpenedTarget() = default;
    // Once the first block has shown the key right, before any piece; source: the version of
    // the protected file being opened. 0 or a system error code.
    virtual std::int32_t Begin(const platform::FileVersion& source) = 0;
    virtual std::int32_t Take(Buffer& buffer, std::size_t pieceSize, std::size_t textBegin,
                              std::size_t textEnd, bool last) = 0;
    // After the last piece, while the source is still open: waits for what is being written (it
    // may be called again). Then Commit, once the source is closed.
    virtual std::int32_t Finish() = 0;
    virtual std::int32_t Commit() = 0;
};

OpenFileResult OpenEnvelope(std::string_view protectedPath, std::string_view key,
                            std::size_t chunkSize, OpenedTarget& target) {
    CheckChunkSize(chunkSize);
    OpenFileResult opened;
    const auto failed = [&opened](StreamResult result, std::int32_t code) {
        opened.result = result;
        opened.errorCode = code;
        return opened;
    };
    platform::FileReader reader;
    std::int32_t code = reader.Open(protectedPath);
    if (code != 0) {
        return failed(StreamResult::CannotRead, code);
    }
    opened.version = reader.Version();
    Buffer first(reader.SizeAtOpen(), chunkSize);
    Buffer second(reader.SizeAtOpen(), chunkSize);
    Buffer* buffer = &first;
    Buffer* spare = &second;
    // A piece still being written belongs to the buffers: on every return it is waited for first.
    const struct Settle {
        OpenedTarget& target;
        ~Settle() { target.Finish(); }
    } settle{target};
    if (code = buffer->Fill(reader); code != 0) {
        return failed(StreamResult::CannotRead, code);
    }
    if (BeginsWithSignature(buffer->Text())) {
        opened.signature = SignatureSeen::Yes;
        // The envelope starts after the signature; its blocks are counted from there.
        buffer->Consume(CipherSignature.size());
        if (!buffer->AtEnd()) {
            if (code = buffer->Fill(reader); code != 0) {
                return failed(StreamResult::CannotRead, code);
            }
        }
    }
    const BlowfishContext context = ContextFor(key);
    if (!EnvelopeOpensWith(buffer->Text(), key)) {
        return failed(StreamResult::WrongKey, 0);
    }
    if (code = target.Begin(opened.version); code != 0) {
        return failed(StreamResult::CannotWrite, code);
    }
    std::size_t markerLeft = EnvelopeMarker.size(); // deciphered, but not part of the text
    while (!buffer->AtEnd()) {
        // The buffer is full; its last two whole blocks (and any partial one) stay behind for
        // the removal of the padding at the end.
        const std::size_t whole = buffer->Filled().size() / Block * Block;
        const auto blocks = buffer->Filled().first(whole - 2 * Block);
        Crypt(Direction::Decrypt, blocks, context);
        // Take waits for the spare's piece in flight, so the spare is refilled after it.
        if (code = target.Take(*buffer, blocks.size(), markerLeft, blocks.size(), false);
            code != 0) {
            return failed(StreamResult::CannotWrite, code);
        }
        markerLeft = 0;
        spare->Restart(buffer->Text().substr(blocks.size()));
        if (code = spare->Fill(reader); code != 0) {
            return failed(StreamResult::CannotRead, code);
        }
        std::swap(buffer, spare);
    }
    // Whole blocks only: 1 to 7 trailing bytes are ignored.
    const auto blocks = buffer->Filled().first(buffer->Filled().size() / Block * Block);
    Crypt(Direction::Decrypt, blocks, context);
    const std::size_t kept = TextEnd(buffer->Text().substr(0, blocks.size()));
    code = target.Take(*buffer, blocks.size(), markerLeft, kept, true);
    if (code == 0) {
        code = target.Finish();
    }
    if (code != 0) {
        return failed(StreamResult::CannotWrite, code);
    }
    reader.Close();
    if (code = target.Commit(); code != 0) {
        return failed(StreamResult::CannotWrite, code);
    }
    opened.result = StreamResult::Done;
    return opened;
}

// The text goes to the caller's sink as it comes.
class SinkTarget final : public OpenedTarget {
public:
    explicit SinkTarget(TextSink& sink) : m_sink(sink) {}
    std::int32_t Begin(const platform::FileVersion& source) override {
        m_sink.From(source);
        return 0;
    }
    std::int32_t Take(Buffer& buffer, std::size_t, std::size_t textBegin, std::size_t textEnd,
                      bool) override {
        return m_sink.Write(buffer.Filled().first(textEnd).subspan(textBegin)) ? 0 : SinkFailed;
    }
    std::int32_t Finish() override { return 0; }
    std::int32_t Commit() override { return 0; }

    // Not a system error code: reported as CannotWrite with 0.
    static constexpr std::int32_t SinkFailed = -1;

private:
    TextSink& m_sink;
};

struct TextOnlyTag {};
constexpr TextOnlyTag TextOnly;

// A file that replaces the target at the end: the text alone, or a protected file under another
// key, the deciphered blocks ciphered again (the same bytes as sealing the text anew).
class ReplacingTarget final : public OpenedTarget {
public:
    ReplacingTarget(std::string_view path, TextOnlyTag) : m_path(path) {}
    // Sealed again into the protected file's own place: only while it is the version opened.
    ReplacingTarget(std::string_view path, std::string_view resealUnder)
        : m_path(path), m_reseal(std::in_place, ContextFor(resealUnder)) {}

    std::int32_t Begin(const platform::FileVersion& source) override {
        std::int32_t code = m_writer.Open(
            m_path, m_reseal ? std::optional<platform::FileVersion>(source) : std::nullopt);
        if (code == 0 && m_reseal) {
            code = m_writer.Write(Bytes(CipherSignature));
        }
        return code;
    }
    std::int32_t Take(Buffer& buffer, std::size_t pieceSize, std::size_t textBegin,
                      std::size_t textEnd, bool last) override {
        if (!m_reseal) {
            return m_behind.Write(buffer.Filled().first(textEnd).subspan(textBegin));
        }
        if (textBegin != 0) {
            // A marker read in another letter case is written as sealing writes it.
            std::memcpy(buffer.Filled().data(), EnvelopeMarker.data(), EnvelopeMarker.size());
        }
        if (last) {
            buffer.Truncate(textEnd);
            buffer.AppendPadding();
            pieceSize = buffer.Filled().size();
        }
        const auto blocks = buffer.Filled().first(pieceSize);
        Crypt(Direction::Encrypt, blocks, *m_reseal);
        return m_behind.Write(blocks);
    }
    std::int32_t Finish() override { return m_behind.Finish(); }
    std::int32_t Commit() override { return m_writer.Commit(); }

private:
    std::string m_path;
    std::optional<BlowfishContext> m_reseal; // the new key's, when sealing again
    platform::ReplacingWriter m_writer;
    WriteBehind m_behind{m_writer};
};

} // namespace

SealResult SealFile(std::string_view sourcePath, std::string_view protectedPath,
                    std::string_view key, SignedSource signedSource,
                    const std::optional<platform::FileVersion>& expected) {
    return detail::SealFile(sourcePath, protectedPath, key, StreamChunkSize, signedSource,
                            expected);
}

OpenFileResult OpenProtectedFileTo(std::string_view protectedPath, std::string_view targetPath,
                                   std::string_view key) {
    return detail::OpenProtectedFileTo(protectedPath, targetPath, key, StreamChunkSize);
}

OpenFileResult OpenProtectedFileInto(std::string_view protectedPath, std::string_view key,
                                     TextSink& sink) {
    return detail::OpenProtectedFileInto(protectedPath, key, sink, StreamChunkSize);
}

OpenFileResult CopyFileInto(std::string_view path, TextSink& sink) {
    OpenFileResult copied;
    platform::FileReader reader;
    if (copied.errorCode = reader.Open(path); copied.errorCode != 0) {
        return copied;
    }
    copied.version = reader.Version();
    sink.From(copied.version);
    // Plain text: wiped like the rest.
    std::vector<std::byte> buffer(static_cast<std::size_t>(
        std::clamp<std::uint64_t>(reader.SizeAtOpen(), Block, StreamChunkSize)));
    const platform::WipeOnExit wipeBuffer(buffer);
    for (;;) {
        std::size_t got = 0;
        if (copied.errorCode = reader.Read(buffer, got); copied.errorCode != 0) {
            return copied;
        }
        if (got > 0 && !sink.Write(std::span(buffer).first(got))) {
            copied.result = StreamResult::CannotWrite;
            return copied;
        }
        if (got < buffer.size()) {
            copied.result = StreamResult::Done;
            return copied;
        }
    }
}

OpenFileResult CopyFileTo(std::string_view path, std::string_view targetPath) {
    platform::ReplacingWriter writer;
    OpenFileResult copied;
    if (const std::int32_t code = writer.Open(targetPath); code != 0) {
        copied.result = StreamResult::CannotWrite;
        copied.errorCode = code;
        return copied;
    }
    ReplacingSink sink(writer);
    copied = CopyFileInto(path, sink);
    if (copied.result == StreamResult::CannotWrite) {
        copied.errorCode = sink.Code();
    } else if (copied.result == StreamResult::Done) {
        if (const std::int32_t code = writer.Commit(); code != 0) {
            copied.result = StreamResult::CannotWrite;
            copied.errorCode = code;
        }
    }
    return copied;
}

OpenFileResult ResealProtectedFile(std::string_view path, std::string_view oldKey,
                                   std::string_view newKey) {
    return detail::ResealProtectedFile(path, oldKey, newKey, StreamChunkSize);
}

namespace detail {

SealResult SealFile(std::string_view sourcePath, std::string_view protectedPath,
                    std::string_view key, std::size_t chunkSize, SignedSource signedSource,
                    const std::optional<platform::FileVersion>& expected) {
    CheckChunkSize(chunkSize);
    const auto cannotRead = [](std::int32_t code) {
        return SealResult{StreamResult::CannotRead, code};
    };
    const auto cannotWrite = [](std::int32_t code) {
        return SealResult{StreamResult::CannotWrite, code};
    };
    platform::FileReader reader;
    if (const std::int32_t code = reader.Open(sourcePath); code != 0) {
        return cannotRead(code);
    }
    stream::Sealer sealer(reader.SizeAtOpen(), chunkSize);
    if (const std::int32_t code = sealer.Fill(reader); code != 0) {
        return cannotRead(code);
    }
    if (signedSource == SignedSource::Refuse && BeginsWithSignature(sealer.Held())) {
        return {StreamResult::AlreadyProtected, 0};
    }
    sealer.SetKey(key);
    if (const std::int32_t code = sealer.Open(protectedPath, expected); code != 0) {
        return cannotWrite(code);
    }
    while (!sealer.AtEnd()) {
        if (const std::int32_t code = sealer.SealFull(); code != 0) {
            return cannotWrite(code);
        }
        if (const std::int32_t code = sealer.Fill(reader); code != 0) {
            return cannotRead(code);
        }
    }
    if (const std::int32_t code = sealer.Finish(); code != 0) {
        return cannotWrite(code);
    }
    reader.Close();
    if (const std::int32_t code = sealer.Commit(); code != 0) {
        return cannotWrite(code);
    }
    return {StreamResult::Done, 0};
}

OpenFileResult OpenProtectedFileTo(std::string_view protectedPath, std::string_view targetPath,
                                   std::string_view key, std::size_t chunkSize) {
    ReplacingTarget target(targetPath, TextOnly);
    return OpenEnvelope(protectedPath, key, chunkSize, target);
}

OpenFileResult OpenProtectedFileInto(std::string_view protectedPath, std::string_view key,
                                     TextSink& sink, std::size_t chunkSize) {
    SinkTarget target(sink);
    OpenFileResult opened = OpenEnvelope(protectedPath, key, chunkSize, target);
    if (opened.errorCode == SinkTarget::SinkFailed) {
        opened.errorCode = 0;
    }
    return opened;
}

OpenFileResult ResealProtectedFile(std::string_view path, std::string_view oldKey,
                                   std::string_view newKey, std::size_t chunkSize) {
    ReplacingTarget target(path, newKey);
    return OpenEnvelope(path, oldKey, chunkSize, target);
}

} // namespace detail
} // namespace cryptbf
