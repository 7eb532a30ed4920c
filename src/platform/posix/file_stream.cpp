/*
 * Reads a file piece by piece, and writes new content piece by piece over an existing or new one.
 * A read is served either from an open descriptor or from the kept copy of a stream, and the
 * reader's own position runs along with both. Writing goes through a Replacement: Open settles the
 * kind of temporary file, Write passes the bytes on, and Commit makes them the target's content.
 */
#include "platform/file_stream.h"

#include "file_replace.h"
#include "writer_lock.h"

#include <algorithm>
#include <limits>
#include <unistd.h>

namespace cryptbf::platform {

struct FileReader::State {
    posix::ReadSource source;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
};

FileReader::FileReader() : m_state(std::make_unique<State>()) {}

FileReader::~FileReader() = default;

std::int32_t FileReader::Open(std::string_view path) {
    return OpenHead(path, std::numeric_limits<std::size_t>::max());
}

std::int32_t FileReader::OpenHead(std::string_view path, std::size_t headSize) {
    m_state = std::make_unique<State>();
    if (const int code = posix::OpenSource(path, m_state->source, headSize); code != 0) {
        // Whatever the failed open left in the source is dropped, so the size is 0 and the version
        // empty afterwards.
        m_state = std::make_unique<State>();
        return code;
    }
    m_state->size = posix::SourceSize(m_state->source);
    return 0;
}

std::uint64_t FileReader::SizeAtOpen() const noexcept {
    return m_state->size;
}

// A stream cut off at the head limit has not ended, so its size is only what was copied so far.
bool FileReader::SizeKnown() const noexcept {
    return !m_state->source.stream || m_state->source.stream->Ended();
}

std::int32_t FileReader::Read(std::span<std::byte> buffer, std::size_t& got) {
    State& state = *m_state;
    auto* const text = reinterpret_cast<char*>(buffer.data());
    if (state.source.stream) {
        got = state.source.stream->CopyOut(state.position, text, buffer.size());
        state.position += got;
        return 0;
    }
    if (const int code = posix::ReadInto(state.source.file.Get(), text, buffer.size(), got);
        code != 0) {
        return code;
    }
    state.position += got;
    // Only a short read triggers the check, so callers must read on until one comes: 8 bytes read
    // through a 4-byte buffer give 4, 4, then 0, and the third call checks.
    if (got < buffer.size()) {
        // The end: a file that changed while it was read is neither version.
        return posix::CheckUnchanged(state.source, state.position);
    }
    return 0;
}

FileVersion FileReader::Version() const noexcept {
    if (m_state->source.stream || !m_state->source.file.IsOpen()) {
        return {};
    }
    return posix::VersionOf(m_state->source.info);
}

// Version is empty from here on, so it has to be taken before; SizeAtOpen still answers.
void FileReader::Close() noexcept {
    m_state->source.file.Reset(-1);
}

struct ReplacingWriter::State {
    posix::Replacement replacement;
};

ReplacingWriter::ReplacingWriter() : m_state(std::make_unique<State>()) {}

ReplacingWriter::~ReplacingWriter() = default;

std::int32_t ReplacingWriter::Open(std::string_view path,
                                   const std::optional<FileVersion>& expected) {
    // The content streams through once, so the kind of temporary file is settled before the
    // first byte: an unnamed one only where it can later be given a name through /proc.
    const bool canName = ::access("/proc/self/fd", X_OK) == 0;
    bool unsupported = false;
    int code = 0;
    if (canName) {
        code = m_state->replacement.Open(path, posix::TemporaryKind::Unnamed, unsupported);
        if (unsupported) {
            // The retry below needs a Replacement that carries nothing over from the failed
            // attempt.
            m_state = std::make_unique<State>();
        }
    }
    if (!canName || unsupported) {
        code = m_state->replacement.Open(path, posix::TemporaryKind::Named, unsupported);
    }
    if (code == 0 && expected && expected->known) {
        m_state->replacement.ExpectVersion(*expected);
    }
    return code;
}

std::int32_t ReplacingWriter::Write(std::span<const std::byte> bytes) {
    return m_state->replacement.Write(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::int32_t ReplacingWriter::Commit() {
    bool unsupported = false;
    return m_state->replacement.Commit(unsupported);
}

} // namespace cryptbf::platform
