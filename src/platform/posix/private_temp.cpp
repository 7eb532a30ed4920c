#include "platform/private_temp.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace cryptbf::platform {

namespace {

// A folder in use names its process: "cryptbf-edit-PID-XXXXXX". One kept for the user has lost
// the process's id ("cryptbf-kept-XXXXXX"), so that no sweep takes it.
constexpr std::string_view InUsePrefix = "cryptbf-edit-";
constexpr std::string_view KeptPrefix = "cryptbf-kept-";

std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

bool InMemory(const std::string& folder) {
    struct statfs info {};
    return ::statfs(folder.c_str(), &info) == 0 &&
           (info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC);
}

// Where the folder may go, best first: in memory, then the temporary folder on a disk.
std::vector<std::string> TempRoots() {
    std::vector<std::string> roots;
    for (const auto& memory :
         {std::optional<std::string>("/dev/shm"), Variable("XDG_RUNTIME_DIR")}) {
        if (memory && InMemory(*memory)) {
            roots.push_back(*memory);
        }
    }
    roots.push_back(Variable("TMPDIR").value_or("/tmp"));
    return roots;
}

// The process id in a folder name of InUsePrefix; nullopt for any other name.
std::optional<pid_t> OwnerOf(std::string_view name) {
    if (name.substr(0, InUsePrefix.size()) != InUsePrefix) {
        return std::nullopt;
    }
    name.remove_prefix(InUsePrefix.size());
    pid_t pid = 0;
    std::size_t digits = 0;
    for (; digits < name.size() && name[digits] >= '0' && name[digits] <= '9'; ++digits) {
        pid = pid * 10 + (name[digits] - '0');
    }
    if (digits == 0 || digits > 9 || digits == name.size() || name[digits] != '-') {
        return std::nullopt;
    }
    return pid;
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
// the plain text until reused. Only a regular file is opened, and never waited for: a FIFO (an
// editor may leave one) would wait for a reader for good, and a device is no copy of anything.
void WipeAndUnlink(const std::string& path) {
    struct stat seen {};
    const int fd = lstat(path.c_str(), &seen) == 0 && S_ISREG(seen.st_mode)
                       ? open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                       : -1;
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

// Removes the folders in root of this user's processes that are gone (killed outright, or ended
// by a fault while an editor ran).
void SweepAbandoned(const std::string& root) {
    DIR* listing = opendir(root.c_str());
    if (listing == nullptr) {
        return;
    }
    std::vector<std::string> abandoned;
    while (const dirent* entry = readdir(listing)) {
        const auto owner = OwnerOf(entry->d_name);
        if (!owner || *owner == ::getpid() || ::kill(*owner, 0) == 0 || errno != ESRCH) {
            continue;
        }
        const std::string path = root + "/" + entry->d_name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
            info.st_uid == ::geteuid()) {
            abandoned.push_back(path);
        }
    }
    closedir(listing);
    for (const auto& folder : abandoned) {
        WipeFolder(folder);
    }
}

} // namespace

void SweepAbandonedCopies() {
    static std::once_flag swept;
    std::call_once(swept, [] {
        for (const auto& root : TempRoots()) {
            SweepAbandoned(root);
        }
    });
}

PrivateTempFile::PrivateTempFile(std::string_view fileName, std::string_view content) {
    if (fileName.empty() || fileName.find('/') != std::string_view::npos) {
        throw std::invalid_argument("a temporary file name must be a plain name");
    }
    SweepAbandonedCopies();
    const std::vector<std::string> roots = TempRoots();
    int error = 0;
    for (const auto& root : roots) {
        std::string pattern =
            root + "/" + std::string(InUsePrefix) + std::to_string(::getpid()) + "-XXXXXX";
        // mkdtemp makes the folder 0700 whatever the umask.
        if (mkdtemp(pattern.data()) != nullptr) {
            m_folder = pattern;
            break;
        }
        error = errno;
    }
    if (m_folder.empty()) {
        throw std::runtime_error("cannot create a private temporary folder in " + roots.back() +
                                 ": " + std::strerror(error));
    }
    m_file = m_folder + "/" + std::string(fileName);
    const int fd = open(m_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && fchmod(fd, 0600) == 0 && WriteAll(fd, content);
    error = errno;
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

std::string PrivateTempFile::Keep() noexcept {
    if (m_folder.empty()) {
        return {};
    }
    std::string file;
    try {
        const std::size_t slash = m_folder.rfind('/');
        const std::size_t suffix = m_folder.rfind('-');
        std::string kept =
            m_folder.substr(0, slash + 1) + std::string(KeptPrefix) + m_folder.substr(suffix + 1);
        if (::rename(m_folder.c_str(), kept.c_str()) != 0) {
            // Fails only when a kept folder has the same random suffix: the text stays under
            // its first name.
            kept = m_folder;
        }
        file = kept + m_file.substr(m_folder.size());
    } catch (...) {
        file = m_file;
    }
    m_folder.clear();
    return file;
}

void PrivateTempFile::Remove() noexcept {
    if (m_folder.empty()) {
        return;
    }
    WipeFolder(m_folder);
    m_folder.clear();
}

} // namespace cryptbf::platform
