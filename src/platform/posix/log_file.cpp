#include "platform/log_file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace cryptbf::platform {

LogFile::~LogFile() {
    Close();
}

std::int32_t LogFile::Open(std::string_view path) {
    Close();
    const std::string zeroTerminated(path);
    // No O_APPEND: every flush moves to the end itself, so that the header test (position 0)
    // and the lines see what other writers left.
    const int fd =
        ::open(zeroTerminated.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return errno;
    }
    m_handle = fd;
    return 0;
}

void LogFile::Close() {
    if (m_handle == NoHandle) {
        return;
    }
    ::close(static_cast<int>(m_handle));
    m_handle = NoHandle;
}

std::optional<std::uint64_t> LogFile::SeekToEnd() {
    if (m_handle == NoHandle) {
        return std::nullopt;
    }
    const off_t position = ::lseek(static_cast<int>(m_handle), 0, SEEK_END);
    if (position < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(position);
}

bool LogFile::Write(std::string_view bytes) {
    if (m_handle == NoHandle) {
        return false;
    }
    // A short write (a signal, a nearly full disk) would cut the chunk; go on until it is all out.
    while (!bytes.empty()) {
        const ssize_t written = ::write(static_cast<int>(m_handle), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string AbsolutePath(std::string_view path) {
    if (!path.empty() && path.front() == '/') {
        return std::string(path);
    }
    std::string directory(256, '\0');
    while (::getcwd(directory.data(), directory.size()) == nullptr) {
        if (errno != ERANGE) {
            return std::string(path); // no current directory to resolve against
        }
        directory.resize(directory.size() * 2);
    }
    directory.resize(directory.find('\0'));
    if (directory.empty() || directory.back() != '/') {
        directory += '/';
    }
    return directory + std::string(path);
}

std::string_view DirectoryPart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

} // namespace cryptbf::platform
