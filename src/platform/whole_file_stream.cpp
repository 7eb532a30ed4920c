// Stand-in for the streaming file access on a platform without its own yet: built on the
// whole-file calls, so the reader holds the whole file and the writer the whole new content.
// Behaviour is the same; only the memory is not constant.
#include "platform/file_io.h"
#include "platform/file_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace cryptbf::platform {

struct FileReader::State {
    std::string content;
    std::size_t position = 0;
};

FileReader::FileReader() : m_state(std::make_unique<State>()) {}

FileReader::~FileReader() = default;

std::int32_t FileReader::Open(std::string_view path) {
    m_state->position = 0;
    return ReadWholeFile(path, m_state->content);
}

std::uint64_t FileReader::SizeAtOpen() const noexcept {
    return m_state->content.size();
}

std::int32_t FileReader::Read(std::span<std::byte> buffer, std::size_t& got) {
    got = std::min(buffer.size(), m_state->content.size() - m_state->position);
    std::memcpy(buffer.data(), m_state->content.data() + m_state->position, got);
    m_state->position += got;
    return 0;
}

void FileReader::Close() noexcept {
    m_state->content.clear();
    m_state->position = 0;
}

struct ReplacingWriter::State {
    std::string path;
    std::string content;
};

ReplacingWriter::ReplacingWriter() : m_state(std::make_unique<State>()) {}

ReplacingWriter::~ReplacingWriter() = default;

std::int32_t ReplacingWriter::Open(std::string_view path) {
    m_state->path.assign(path);
    m_state->content.clear();
    return 0;
}

std::int32_t ReplacingWriter::Write(std::span<const std::byte> bytes) {
    m_state->content.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return 0;
}

std::int32_t ReplacingWriter::Commit() {
    return ReplaceWholeFile(m_state->path, m_state->content);
}

} // namespace cryptbf::platform
