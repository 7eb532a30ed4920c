// The current user's hive on POSIX systems: an SQLite database that only its owner can read.
//
// Several processes may work on one store at once (the window and a command line, say). Every
// write is a single transaction, and a busy timeout makes a process wait for another's write
// instead of failing with "database is locked".
#include "registry_impl.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cryptbf::platform {
namespace {

// Long enough to outlast any other process's write, short enough not to hang on a stuck one.
constexpr int DefaultBusyTimeoutMs = 10'000;

// The wait for another process's write: CRYPTBF_STORE_BUSY_TIMEOUT (milliseconds, 0 or more)
// where it is set to a number, so that tests and administrators can shorten or lengthen it.
int BusyTimeoutMs() {
    const char* chosen = std::getenv("CRYPTBF_STORE_BUSY_TIMEOUT");
    if (chosen == nullptr || *chosen == '\0') {
        return DefaultBusyTimeoutMs;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(chosen, &end, 10);
    if (*end != '\0' || errno != 0 || value < 0 || value > 3'600'000) {
        return DefaultBusyTimeoutMs;
    }
    return static_cast<int>(value);
}

constexpr const char* Schema = "CREATE TABLE IF NOT EXISTS registry_keys ("
                               "  path TEXT NOT NULL COLLATE NOCASE PRIMARY KEY);"
                               "CREATE TABLE IF NOT EXISTS registry_values ("
                               "  path TEXT NOT NULL COLLATE NOCASE,"
                               "  name TEXT NOT NULL COLLATE NOCASE,"
                               "  type INTEGER NOT NULL,"
                               "  data BLOB NOT NULL,"
                               "  PRIMARY KEY (path, name));";

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384U, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir) {
        return {};
    }
    return found->pw_dir;
}

// Empty when no place for the store can be named.
std::string StorePath() {
    if (const char* chosen = std::getenv("CRYPTBF_STORE"); chosen && *chosen) {
        return chosen;
    }
    // A relative XDG_CONFIG_HOME is not to be used: the XDG convention asks for an absolute path.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        return std::string(config) + "/cryptbf/store.sqlite3";
    }
    const auto home = HomeFolder();
    if (home.empty()) {
        return {};
    }
    return home + "/.config/cryptbf/store.sqlite3";
}

// The failure of this thread's latest open of the store (see LastUserStoreFailure).
thread_local std::optional<UserStoreFailure> t_lastFailure;

// A failure of the system's, with its errno value.
UserStoreFailure SystemFailure(UserStoreProblem problem, int code, std::string folder = {}) {
    return {{}, problem, std::move(folder), std::error_code(code, std::system_category()), {}};
}

// A failure of the database's: its result code sorted into the problems a user can tell apart.
UserStoreFailure DatabaseFailure(int result, std::string text) {
    UserStoreProblem problem = UserStoreProblem::DatabaseOther;
    switch (result & 0xFF) {
    case SQLITE_NOTADB:
        problem = UserStoreProblem::DatabaseNotADatabase;
        break;
    case SQLITE_CORRUPT:
        problem = UserStoreProblem::DatabaseDamaged;
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        problem = UserStoreProblem::DatabaseBusy;
        break;
    case SQLITE_READONLY:
        problem = UserStoreProblem::DatabaseReadOnly;
        break;
    case SQLITE_CANTOPEN:
        problem = UserStoreProblem::DatabaseCannotOpen;
        break;
    case SQLITE_FULL:
        problem = UserStoreProblem::DatabaseFull;
        break;
    case SQLITE_IOERR:
        problem = UserStoreProblem::DatabaseIoError;
        break;
    default:
        break;
    }
    return {{}, problem, {}, {}, std::move(text)};
}

// A descriptor closed when dropped.
class Descriptor final {
public:
    Descriptor() = default;
    ~Descriptor() { Reset(-1); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    void Reset(int fd) {
        if (m_fd >= 0) {
            close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

UserStoreFailure Problem(UserStoreProblem problem, std::string folder = {}) {
    return {{}, problem, std::move(folder), {}, {}};
}

std::string ParentOf(const std::string& path) {
    const auto last = path.rfind('/');
    if (last == std::string::npos) {
        return ".";
    }
    return last == 0 ? std::string("/") : path.substr(0, last);
}

// The folders on the way to the store are followed through links, except one that another user
// planted (neither this user nor the system made it): it would lead this process where that user
// chose, as a link in a shared folder would.
std::optional<UserStoreFailure> CheckLinksOnTheWay(const std::string& folder) {
    for (auto slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string step = folder.substr(0, slash);
        struct stat status {};
        if (!step.empty() && lstat(step.c_str(), &status) == 0 && S_ISLNK(status.st_mode) &&
            status.st_uid != geteuid() && status.st_uid != 0) {
            return Problem(UserStoreProblem::IsALink, step);
        }
        if (slash == std::string::npos) {
            return std::nullopt;
        }
    }
}

// Creates each missing folder on the way to the file, owner-only; folders that exist are left
// as they are. A folder is made only inside one of this user's (or the system's): a process run
// with another user's home folder leaves nothing of its own there. Why not, or nothing when the
// folders are there.
std::optional<UserStoreFailure> MakeParentFolders(const std::string& file) {
    for (auto slash = file.find('/', 1); slash != std::string::npos;
         slash = file.find('/', slash + 1)) {
        const auto folder = file.substr(0, slash);
        struct stat status {};
        if (lstat(folder.c_str(), &status) == 0) {
            continue;
        }
        if (errno != ENOENT && errno != ENOTDIR) {
            return SystemFailure(UserStoreProblem::FolderUnreachable, errno, folder);
        }
        const std::string parent = ParentOf(folder);
        if (stat(parent.c_str(), &status) == 0 && status.st_uid != geteuid() &&
            status.st_uid != 0) {
            return Problem(UserStoreProblem::OwnedByAnotherUser, parent);
        }
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return SystemFailure(UserStoreProblem::FolderNotMade, errno, folder);
        }
    }
    return std::nullopt;
}

// Opens the store's folder, not through a link, and only as this user's. missing is set when it
// is not there (a store that only reads has none then).
std::optional<UserStoreFailure> OpenStoreFolder(const std::string& file, Descriptor& folder,
                                                bool& missing) {
    missing = false;
    const std::string path = ParentOf(file);
    if (auto failure = CheckLinksOnTheWay(path)) {
        return failure;
    }
    folder.Reset(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.Get() < 0) {
        const int code = errno;
        struct stat status {};
        if (code == ENOENT) {
            missing = true;
            return SystemFailure(UserStoreProblem::FolderUnreachable, code, path);
        }
        if (lstat(path.c_str(), &status) != 0) {
            // A file where a folder above it must be: the store could never be there.
            return SystemFailure(UserStoreProblem::SystemRefused, code);
        }
        if (S_ISLNK(status.st_mode)) {
            return Problem(UserStoreProblem::IsALink, path);
        }
        if (code == ENOTDIR) {
            return Problem(UserStoreProblem::NotAFolder, path);
        }
        return SystemFailure(UserStoreProblem::FolderUnreachable, code, path);
    }
    struct stat status {};
    if (fstat(folder.Get(), &status) != 0) {
        return SystemFailure(UserStoreProblem::FolderUnreachable, errno, path);
    }
    if (status.st_uid != geteuid()) {
        return Problem(UserStoreProblem::OwnedByAnotherUser, path);
    }
    return std::nullopt;
}

// Opens the store's file in its folder, not through a link, and only as this user's: created
// owner-only where flags ask for it, or with group and world access taken back (SQLite would
// create it under the umask, and it holds the sealed passwords). missing is set when it is not
// there and not created.
std::optional<UserStoreFailure> CheckStoreFile(const std::string& file, const Descriptor& folder,
                                               int flags, bool& missing) {
    missing = false;
    const std::string name = file.substr(file.rfind('/') + 1);
    Descriptor opened;
    opened.Reset(openat(folder.Get(), name.c_str(),
                        flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600));
    if (opened.Get() < 0) {
        const int code = errno;
        struct stat status {};
        if (code == ENOENT) {
            missing = true;
        } else if (code == ELOOP ||
                   (fstatat(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(status.st_mode))) {
            return Problem(UserStoreProblem::IsALink);
        } else if (code == EISDIR) {
            return Problem(UserStoreProblem::FolderInTheWay);
        }
        return SystemFailure(UserStoreProblem::SystemRefused, code);
    }
    struct stat status {};
    if (fstat(opened.Get(), &status) != 0) {
        return SystemFailure(UserStoreProblem::SystemRefused, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return Problem(UserStoreProblem::NotARegularFile);
    }
    if (status.st_uid != geteuid()) {
        return Problem(UserStoreProblem::OwnedByAnotherUser); // never made this user's own
    }
    if ((status.st_mode & 077) != 0 && (flags & O_CREAT) != 0 && fchmod(opened.Get(), 0600) != 0) {
        return SystemFailure(UserStoreProblem::NotOwnerOnly, errno);
    }
    return std::nullopt;
}

// What the database is told: no link at the file either, as checked above.
constexpr int NoLink =
#ifdef SQLITE_OPEN_NOFOLLOW
    SQLITE_OPEN_NOFOLLOW;
#else
    0;
#endif

class Statement final {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
            m_statement = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_statement != nullptr; }
    sqlite3_stmt* get() const { return m_statement; }

    bool BindText(int index, std::string_view text) {
        return sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8) == SQLITE_OK;
    }
    bool BindBlob(int index, std::string_view data) {
        // An empty view may carry a null pointer, which SQLite would store as NULL.
        if (data.empty()) {
            return sqlite3_bind_zeroblob(m_statement, index, 0) == SQLITE_OK;
        }
        return sqlite3_bind_blob64(m_statement, index, data.data(), data.size(),
                                   SQLITE_TRANSIENT) == SQLITE_OK;
    }
    int Step() { return sqlite3_step(m_statement); }

private:
    sqlite3_stmt* m_statement = nullptr;
};

class UserStoreKey final : public RegistryKey::Impl {
public:
    // file: where the store is, as a refusal names it.
    UserStoreKey(sqlite3* db, std::string path, std::string file)
        : m_db(db), m_path(std::move(path)), m_file(std::move(file)) {}
    ~UserStoreKey() override { sqlite3_close_v2(m_db); }
    UserStoreKey(const UserStoreKey&) = delete;
    UserStoreKey& operator=(const UserStoreKey&) = delete;

    std::optional<RegistryValueInfo> QueryValue(std::string_view name) const override {
        Statement query(m_db, "SELECT type, length(data) FROM registry_values WHERE path = ?1 AND "
                              "name = ?2");
        if (!query || !query.BindText(1, m_path) || !query.BindText(2, name) ||
            query.Step() != SQLITE_ROW) {
            return std::nullopt;
        }
        const auto type = sqlite3_column_int64(query.get(), 0);
        const auto size = sqlite3_column_int64(query.get(), 1);
        return RegistryValueInfo{static_cast<RegistryType>(type), static_cast<std::size_t>(size)};
    }

    bool ReadValue(std::string_view name, std::string& data) const override {
        data.clear();
        Statement query(m_db, "SELECT data FROM registry_values WHERE path = ?1 AND name = ?2");
        if (!query || !query.BindText(1, m_path) || !query.BindText(2, name) ||
            query.Step() != SQLITE_ROW) {
            return false;
        }
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(query.get(), 0));
        const auto size = sqlite3_column_bytes(query.get(), 0);
        if (bytes != nullptr && size > 0) {
            data.assign(bytes, static_cast<std::size_t>(size));
        }
        return true;
    }

    bool WriteValue(std::string_view name, RegistryType type, std::string_view data) override {
        // One statement is one transaction: the former value stays unless the new one is in.
        Statement write(m_db, "INSERT OR REPLACE INTO registry_values (path, name, type, data) "
                              "VALUES (?1, ?2, ?3, ?4)");
        return write && write.BindText(1, m_path) && write.BindText(2, name) &&
               sqlite3_bind_int64(write.get(), 3, static_cast<sqlite3_int64>(type)) == SQLITE_OK &&
               write.BindBlob(4, data) && write.Step() == SQLITE_DONE;
    }

    DeletionResult DeleteValue(std::string_view name, UserStoreFailure& refusal) override {
        Statement remove(m_db, "DELETE FROM registry_values WHERE path = ?1 AND name = ?2");
        if (remove && remove.BindText(1, m_path) && remove.BindText(2, name) &&
            remove.Step() == SQLITE_DONE) {
            return sqlite3_changes(m_db) > 0 ? DeletionResult::Deleted : DeletionResult::Absent;
        }
        refusal = DatabaseFailure(sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db));
        refusal.store = m_file;
        return DeletionResult::Refused;
    }

private:
    sqlite3* m_db;
    std::string m_path;
    std::string m_file;
};

// Creates the tables and the key with every key above it, all in one transaction. The
// database's failure, nothing when the key is there.
std::optional<UserStoreFailure> CreateKey(sqlite3* db, const std::vector<std::string>& names) {
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return DatabaseFailure(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
    }
    bool ok = sqlite3_exec(db, Schema, nullptr, nullptr, nullptr) == SQLITE_OK;
    for (std::size_t depth = 1; ok && depth <= names.size(); ++depth) {
        Statement insert(db, "INSERT OR IGNORE INTO registry_keys (path) VALUES (?1)");
        ok =
            insert && insert.BindText(1, JoinKeyPath(names, depth)) && insert.Step() == SQLITE_DONE;
    }
    if (ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
        return std::nullopt;
    }
    // Taken before the rollback, which has words of its own.
    UserStoreFailure failure = DatabaseFailure(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return failure;
}

std::unique_ptr<RegistryKey::Impl> OpenFailed(std::string store, UserStoreFailure failure) {
    failure.store = std::move(store);
    t_lastFailure = std::move(failure);
    return nullptr;
}

} // namespace

std::unique_ptr<RegistryKey::Impl> OpenUserStoreKey(std::string_view path) {
    const auto file = StorePath();
    if (file.empty()) {
        return OpenFailed({}, {{}, UserStoreProblem::NoHomeFolder, {}, {}, {}});
    }
    if (auto failure = MakeParentFolders(file)) {
        return OpenFailed(file, std::move(*failure));
    }
    Descriptor folder;
    bool missing = false;
    if (auto failure = OpenStoreFolder(file, folder, missing)) {
        return OpenFailed(file, std::move(*failure));
    }
    if (auto failure = CheckStoreFile(file, folder, O_RDWR | O_CREAT, missing)) {
        return OpenFailed(file, std::move(*failure));
    }
    sqlite3* db = nullptr;
    if (const int result =
            sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | NoLink, nullptr);
        result != SQLITE_OK) {
        sqlite3_close_v2(db);
        return OpenFailed(file, DatabaseFailure(result, sqlite3_errstr(result)));
    }
    sqlite3_busy_timeout(db, BusyTimeoutMs());
    const auto names = SplitKeyPath(path);
    if (auto failure = CreateKey(db, names)) {
        sqlite3_close_v2(db);
        return OpenFailed(file, std::move(*failure));
    }
    t_lastFailure.reset();
    return std::make_unique<UserStoreKey>(db, JoinKeyPath(names, names.size()), file);
}

std::unique_ptr<RegistryKey::Impl> OpenExistingUserStoreKey(std::string_view path) {
    t_lastFailure.reset();
    const auto file = StorePath();
    if (file.empty()) {
        return nullptr; // nowhere to look: no store
    }
    Descriptor folder;
    bool missing = false;
    auto failure = OpenStoreFolder(file, folder, missing);
    if (!failure) {
        failure = CheckStoreFile(file, folder, O_RDONLY, missing);
    }
    if (missing) {
        return nullptr;
    }
    if (failure) {
        return OpenFailed(file, std::move(*failure));
    }
    sqlite3* db = nullptr;
    if (const int result =
            sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | NoLink, nullptr);
        result != SQLITE_OK) {
        sqlite3_close_v2(db);
        return OpenFailed(file, DatabaseFailure(result, sqlite3_errstr(result)));
    }
    sqlite3_busy_timeout(db, BusyTimeoutMs());
    // Reading the schema meets a damaged file, or a write held past the timeout, here and not
    // as an absent value later. A file without the tables (made, never filled) holds no key.
    const auto names = SplitKeyPath(path);
    const std::string key = JoinKeyPath(names, names.size());
    int found = SQLITE_ERROR;
    {
        Statement schema(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                             "name IN ('registry_keys', 'registry_values')");
        if (schema && schema.Step() == SQLITE_ROW) {
            found = sqlite3_column_int(schema.get(), 0) == 2 ? SQLITE_ROW : SQLITE_DONE;
        }
        if (found == SQLITE_ROW) {
            Statement lookup(db, "SELECT 1 FROM registry_keys WHERE path = ?1");
            found = lookup && lookup.BindText(1, key) ? lookup.Step() : SQLITE_ERROR;
        }
    }
    if (found == SQLITE_ROW) {
        return std::make_unique<UserStoreKey>(db, key, file);
    }
    UserStoreFailure refused = DatabaseFailure(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
    sqlite3_close_v2(db);
    if (found == SQLITE_DONE) {
        return nullptr;
    }
    return OpenFailed(file, std::move(refused));
}

std::optional<UserStoreFailure> LastUserStoreFailure() {
    return t_lastFailure;
}

} // namespace cryptbf::platform
