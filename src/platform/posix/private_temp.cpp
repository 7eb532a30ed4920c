#include "platform/private_temp.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cryptbf::platform {

namespace {

std::string TempRoot() {
    const char* configured = std::getenv("TMPDIR");
    return configured != nullptr && *configured != '\0' ? configured : "/tmp";
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t done = write(fd, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

// Zeros over the file's bytes before it goes: an unlinked file's blocks would otherwise keep
// the plain text until reused.
void WipeAndUnlink(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        struct stat info {};
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            const std::array<char, 4096> zeros{};
            auto left = static_cast<std::size_t>(info.st_size);
            while (left > 0) {
                const std::size_t chunk = std::min(left, zeros.size());
                if (!WriteAll(fd, std::string_view(zeros.data(), chunk))) {
                    break;
                }
                left -= chunk;
            }
            fsync(fd);
        }
        close(fd);
    }
    unlink(path.c_str());
}

// Everything an editor may have left in the folder (swap files, backups, sub-folders).
void WipeFolder(const std::string& folder) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(folder + "/" + name);
        }
    }
    closedir(listing);
    for (const auto& path : names) {
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            WipeFolder(path);
        } else {
            WipeAndUnlink(path);
        }
    }
    rmdir(folder.c_str());
}

} // namespace

PrivateTempFile::PrivateTempFile(std::string_view fileName, std::string_view content) {
    if (fileName.empty() || fileName.find('/') != std::string_view::npos) {
        throw std::invalid_argument("a temporary file name must be a plain name");
    }
    std::string pattern = TempRoot() + "/cryptbf-XXXXXX";
    // mkdtemp makes the folder 0700 whatever the umask.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a private temporary folder in " + TempRoot() +
                                 ": " + std::strerror(errno));
    }
    m_folder = pattern;
    m_file = m_folder + "/" + std::string(fileName);
    const int fd = open(m_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && fchmod(fd, 0600) == 0 && WriteAll(fd, content);
    const int error = errno;
    if (fd >= 0) {
        close(fd);
    }
    if (!written) {
        Remove();
        throw std::runtime_error("cannot write the temporary file: " +
                                 std::string(std::strerror(error)));
    }
}

PrivateTempFile::~PrivateTempFile() {
    Remove();
}

void PrivateTempFile::Remove() noexcept {
    if (m_folder.empty()) {
        return;
    }
    WipeFolder(m_folder);
    m_folder.clear();
}

} // namespace cryptbf::platform
