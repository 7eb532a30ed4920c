#include "platform/file_stream.h"

#include "file_replace.h"

namespace cryptbf::platform {

struct FileReader::State {
    windows::FileHandle file;
    std::uint64_t size = 0;
};

FileReader::FileReader() : m_state(std::make_unique<State>()) {}

FileReader::~FileReader() = default;

std::int32_t FileReader::Open(std::string_view path) {
    if (const std::int32_t code = windows::OpenForRead(path, m_state->file, m_state->size);
        code != 0) {
        m_state->file.Close();
        return code;
    }
    return 0;
}

std::uint64_t FileReader::SizeAtOpen() const noexcept {
    return m_state->size;
}

std::int32_t FileReader::Read(std::span<std::byte> buffer, std::size_t& got) {
    return windows::ReadInto(m_state->file.Get(), reinterpret_cast<char*>(buffer.data()),
                             buffer.size(), got);
}

void FileReader::Close() noexcept {
    m_state->file.Close();
}

struct ReplacingWriter::State {
    windows::Replacement replacement;
};

ReplacingWriter::ReplacingWriter() : m_state(std::make_unique<State>()) {}

ReplacingWriter::~ReplacingWriter() = default;

std::int32_t ReplacingWriter::Open(std::string_view path) {
    return m_state->replacement.Open(path);
}

std::int32_t ReplacingWriter::Write(std::span<const std::byte> bytes) {
    return m_state->replacement.Write(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::int32_t ReplacingWriter::Commit() {
    return m_state->replacement.Commit();
}

} // namespace cryptbf::platform
