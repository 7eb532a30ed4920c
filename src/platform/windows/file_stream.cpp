/*
 * Reads and writes files piece by piece on top of the shared open, read and replace steps.
 * FileReader takes either a disk file or the copy of standard input and moves one position forward
 * through it. ReplacingWriter passes its bytes to a Replacement, so an ordinary target keeps its
 * content until Commit, and a writer destroyed before that drops the new content.
 */
#include "platform/file_stream.h"

#include "file_replace.h"
#include "platform/windows/wide_text.h"
#include "writer_lock.h"

#include <limits>

namespace cryptbf::platform {

struct FileReader::State {
    windows::ReadSource source;
    std::uint64_t position = 0;
};

FileReader::FileReader() : m_state(std::make_unique<State>()) {}

FileReader::~FileReader() = default;

std::int32_t FileReader::Open(std::string_view path) {
    return OpenHead(path, std::numeric_limits<std::size_t>::max());
}

std::int32_t FileReader::OpenHead(std::string_view path, std::size_t headSize) {
    m_state = std::make_unique<State>();
    if (const std::int32_t code = windows::OpenForRead(path, m_state->source, headSize);
        code != 0) {
        // Whatever the failed open left in the source is dropped, so SizeAtOpen gives 0
        // afterwards.
        m_state = std::make_unique<State>();
        return code;
    }
    return 0;
}

std::uint64_t FileReader::SizeAtOpen() const noexcept {
    return m_state->source.size;
}

// A disk file's size is taken at opening; standard input's is settled only once its copy has
// reached the end.
bool FileReader::SizeKnown() const noexcept {
    return !m_state->source.stream || m_state->source.stream->Ended();
}

std::int32_t FileReader::Read(std::span<std::byte> buffer, std::size_t& got) {
    State& state = *m_state;
    if (state.source.stream) {
        got = state.source.stream->CopyOut(state.position, reinterpret_cast<char*>(buffer.data()),
                                           buffer.size());
        state.position += got;
        return 0;
    }
    if (const std::int32_t code = windows::ReadInto(
            state.source.file.Get(), reinterpret_cast<char*>(buffer.data()), buffer.size(), got);
        code != 0) {
        return code;
    }
    state.position += got;
    // ReadInto stops early only at the end of the file. With a 4-byte buffer, 10 bytes arrive as
    // 4, 4, 2 and the third call checks; 8 bytes need a third call that gets 0.
    if (got < buffer.size()) {
        // The end: a file that another program saved while it was read is neither version.
        return windows::CheckUnchanged(state.source, state.position);
    }
    return 0;
}

FileVersion FileReader::Version() const noexcept {
    return m_state->source.stream ? FileVersion{} : m_state->source.version;
}

void FileReader::Close() noexcept {
    m_state->source.file.Close();
}

struct ReplacingWriter::State {
    windows::Replacement replacement;
};

ReplacingWriter::ReplacingWriter() : m_state(std::make_unique<State>()) {}

ReplacingWriter::~ReplacingWriter() = default;

std::int32_t ReplacingWriter::Open(std::string_view path,
                                   const std::optional<FileVersion>& expected) {
    // Another writer's replace may leave the name without a file for a moment.
    const std::int32_t code = windows::OpenWhileReplaced(windows::Widen(path), [&] {
        // Each attempt starts with a fresh Replacement, and the one it displaces deletes any
        // temporary file it still has.
        m_state = std::make_unique<State>();
        return m_state->replacement.Open(path);
    });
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
    return m_state->replacement.Commit();
}

} // namespace cryptbf::platform
