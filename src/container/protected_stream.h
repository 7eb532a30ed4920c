// Sealing a file into a protected file, and opening one back, streamed through two fixed-size
// buffers (one is read and ciphered while the other is written): memory stays the same whatever
// the file's size. The bytes written are exactly those of
// the whole-text operations (SaveProtectedFile, and DecryptText of the body after StripSignature).
//
// Nothing is written before the source has been judged: sealing refuses an already protected
// source, and opening checks the envelope marker of the first block before it creates anything.
// The target is replaced in one step at the end (see platform/file_stream.h); on every failure it
// keeps what it held. Source and target may be the same path.
#pragma once

#include "platform/file_version.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace cryptbf {

// The size of each buffer (a multiple of the cipher's block size).
inline constexpr std::size_t StreamChunkSize = std::size_t{4} << 20;

enum class StreamResult {
    Done,             // the target now holds the result
    CannotRead,       // the source cannot be opened or read
    AlreadyProtected, // sealing: the source begins with the signature
    WrongKey,         // opening: the key does not open the envelope
    CannotWrite,      // the target cannot be created or written
};

struct SealResult {
    StreamResult result = StreamResult::CannotRead;
    // CannotRead and CannotWrite: the system error code of the step that failed, else 0.
    std::int32_t errorCode = 0;
};

// What sealing does with a source that begins with the signature: refuse it (AlreadyProtected),
// or seal it as any other text (an edited text is the user's, whatever it begins with).
enum class SignedSource { Refuse, Seal };

// Seals the file at sourcePath under key into the protected file at protectedPath.
// Throws "Zero length key" for an empty key, once the source has been read and judged.
// expected: the version of the protected file that the source was made from (a text opened from
// it and changed); the file is replaced only while it is still that version, else CannotWrite with
// platform::FileChangedSinceRead.
SealResult SealFile(std::string_view sourcePath, std::string_view protectedPath,
                    std::string_view key, SignedSource signedSource = SignedSource::Refuse,
                    const std::optional<platform::FileVersion>& expected = std::nullopt);

enum class SignatureSeen { Yes, No };

struct OpenFileResult {
    StreamResult result = StreamResult::CannotRead;
    // Without the signature the whole file is taken as the envelope (older files may lack it).
    // Meaningful unless result is CannotRead.
    SignatureSeen signature = SignatureSeen::No;
    // CannotRead and CannotWrite: the system error code of the step that failed, else 0.
    std::int32_t errorCode = 0;
    // The version of the protected file that was opened (whatever became of it): when Done, the
    // text is exactly that version's.
    platform::FileVersion version;
};

// Opens the protected file at protectedPath with key and writes its text to targetPath.
OpenFileResult OpenProtectedFileTo(std::string_view protectedPath, std::string_view targetPath,
                                   std::string_view key);

// Where OpenProtectedFileInto hands the text, piece by piece, as it is deciphered.
class TextSink {
public:
    virtual ~TextSink() = default;
    // Told once, before the first piece: the version of the file the text comes from (a sink
    // that writes the text back replaces the file only while it is still that version).
    virtual void From(const platform::FileVersion& /*source*/) {}
    // False when the text cannot be taken; the opening then ends in CannotWrite (errorCode 0).
    virtual bool Write(std::span<const std::byte> text) = 0;

protected:
    TextSink() = default;
    TextSink(const TextSink&) = default;
    TextSink& operator=(const TextSink&) = default;
};

// Opens the protected file at protectedPath with key and hands its text to sink as it comes:
// nothing reaches sink unless the first block has shown that key opens the file.
OpenFileResult OpenProtectedFileInto(std::string_view protectedPath, std::string_view key,
                                     TextSink& sink);

// Hands the file at path to sink as it stands, piece by piece (a plain file shown where an opened
// one would be). Done, CannotRead or CannotWrite; version is the file's.
OpenFileResult CopyFileInto(std::string_view path, TextSink& sink);

// Copies the file at path to targetPath as it stands, piece by piece, replacing the target in one
// step at the end. Done, CannotRead or CannotWrite; version is the file's.
OpenFileResult CopyFileTo(std::string_view path, std::string_view targetPath);

// Seals the protected file at path again under newKey, block by block, into its own place: the
// same bytes as opening it with oldKey and sealing the text under newKey (a file without the
// signature gets it). WrongKey when oldKey does not open it; on every failure the file keeps what
// it held. The file is replaced only while it is still the version read (CannotWrite with
// platform::FileChangedSinceRead otherwise): another writer's change is never undone.
OpenFileResult ResealProtectedFile(std::string_view path, std::string_view oldKey,
                                   std::string_view newKey);

namespace detail {
// The same through a buffer of chunkSize bytes (a multiple of 8, at least 64), so that tests reach
// the buffer's edges with small files.
SealResult SealFile(std::string_view sourcePath, std::string_view protectedPath,
                    std::string_view key, std::size_t chunkSize,
                    SignedSource signedSource = SignedSource::Refuse,
                    const std::optional<platform::FileVersion>& expected = std::nullopt);
OpenFileResult OpenProtectedFileTo(std::string_view protectedPath, std::string_view targetPath,
                                   std::string_view key, std::size_t chunkSize);
OpenFileResult OpenProtectedFileInto(std::string_view protectedPath, std::string_view key,
                                     TextSink& sink, std::size_t chunkSize);
OpenFileResult ResealProtectedFile(std::string_view path, std::string_view oldKey,
                                   std::string_view newKey, std::size_t chunkSize);
} // namespace detail

} // namespace cryptbf
