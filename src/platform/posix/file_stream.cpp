#include "platform/file_stream.h"

#include "file_replace.h"

#include <algorithm>
#include <unistd.h>

namespace cryptbf::platform {

struct FileReader::State {
    posix::FileDescriptor file;
    std::uint64_t size = 0;
};

FileReader::FileReader() : m_state(std::make_unique<State>()) {}

FileReader::~FileReader() = default;

std::int32_t FileReader::Open(std::string_view path) {
    struct stat info {};
    if (const int code = posix::OpenForRead(path, m_state->file, info); code != 0) {
        m_state->file.Reset(-1);
        return code;
    }
    m_state->size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
    return 0;
}

std::uint64_t FileReader::SizeAtOpen() const noexcept {
    return m_state->size;
}

std::int32_t FileReader::Read(std::span<std::byte> buffer, std::size_t& got) {
    return posix::ReadInto(m_state->file.Get(), reinterpret_cast<char*>(buffer.data()),
                           buffer.size(), got);
}

void FileReader::Close() noexcept {
    m_state->file.Reset(-1);
}

struct ReplacingWriter::State {
    posix::Replacement replacement;
};

ReplacingWriter::ReplacingWriter() : m_state(std::make_unique<State>()) {}

ReplacingWriter::~ReplacingWriter() = default;

std::int32_t ReplacingWriter::Open(std::string_view path) {
    // The content streams through once, so the kind of temporary file is settled before the
    // first byte: an unnamed one only where it can later be given a name through /proc.
    const bool canName = ::access("/proc/self/fd", X_OK) == 0;
    bool unsupported = false;
    if (canName) {
        const int code =
            m_state->replacement.Open(path, posix::TemporaryKind::Unnamed, unsupported);
        if (code == 0 || !unsupported) {
            return code;
        }
        m_state = std::make_unique<State>();
    }
    return m_state->replacement.Open(path, posix::TemporaryKind::Named, unsupported);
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
