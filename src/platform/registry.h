// A hierarchical key/value store in the shape of the Windows registry: the current user's hive,
// where the key store keeps its values, and a read-only view of the machine hive, where the
// machine identifier lives.
//
// Key paths are written as in the registry, from the root of their hive, with backslashes:
// "\Software\Tavrix\Terminal". Value names and data are byte strings (NUL is an ordinary byte).
//
// On Windows these are the registry itself. Elsewhere the current user's hive is an SQLite
// database at $CRYPTBF_STORE, else ${XDG_CONFIG_HOME:-~/.config}/cryptbf/store.sqlite3 (folder
// 0700, file 0600); a process waits up to CRYPTBF_STORE_BUSY_TIMEOUT milliseconds (default ten
// seconds) for another's write to it. The machine hive holds one key,
// "\Software\Microsoft\Cryptography", with one string value, MachineGuid: the first line of
// $CRYPTBF_MACHINE_ID_FILE, else /etc/machine-id, else /var/lib/dbus/machine-id (a missing or empty
// file: no value).
#pragma once

#include "platform/reason_words.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace cryptbf::platform {

// The registry's own type numbers, so that Windows maps them one to one.
enum class RegistryType : std::uint32_t {
    None = 0,
    String = 1,       // REG_SZ
    ExpandString = 2, // REG_EXPAND_SZ
    Binary = 3,       // REG_BINARY
    DoubleWord = 4,   // REG_DWORD
    // Any other number is kept as it is.
};

// Which view of the machine hive a 32-bit process reads; the same keys on Linux.
enum class RegistryView : std::uint8_t { Default, Wow64_64Key };

struct UserStoreFailure;

// What a deletion did: the value is gone, was not there, or stays because the store refused
// (a key this user may read but not write, a database held by another process).
enum class DeletionResult : std::uint8_t { Deleted, Absent, Refused };

struct RegistryValueInfo {
    RegistryType type = RegistryType::None;
    std::size_t size = 0; // in bytes; a string's terminating NUL counts when it was stored
};

// One open key; closed when the object goes. Every operation on a key that is not open fails
// (absent value, false), so callers need not test IsOpen first.
class RegistryKey final {
public:
    // Opens the key path under the current user's hive with full access, creating it and every
    // missing key above it; a key that this user may read but not write is opened for reading
    // (every write through it then fails). On failure the result is not open.
    static RegistryKey OpenCurrentUser(std::string_view path);
    // Opens the key path under the current user's hive if the hive and the key exist, creating
    // nothing (writes through it may still be refused). Not open when either is absent
    // (LastUserStoreFailure then holds nothing) or when the hive cannot be used (it says why).
    static RegistryKey OpenCurrentUserExisting(std::string_view path);
    // Opens an existing key path under the machine hive for reading. On failure the result is
    // not open.
    static RegistryKey OpenMachineReadOnly(std::string_view path, RegistryView view);

    RegistryKey() noexcept;
    ~RegistryKey();
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool IsOpen() const noexcept { return m_impl != nullptr; }

    // The size and type of a value, or nothing when it is absent or cannot be read.
    std::optional<RegistryValueInfo> QueryValue(std::string_view name) const;
    // The value's bytes as stored (string values as UTF-8 text). False when it is absent or
    // cannot be read; data is then empty.
    bool ReadValue(std::string_view name, std::string& data) const;
    // Stores data under name with type Binary, replacing any value of that name, in one step:
    // on false the former value is kept.
    bool WriteBinary(std::string_view name, std::string_view data) {
        return WriteValue(name, RegistryType::Binary, data);
    }
    // The same with any type (the key store writes only Binary; this is for set-up and tools).
    // String data is UTF-8 text, given with its terminating NUL.
    bool WriteValue(std::string_view name, RegistryType type, std::string_view data);
    // Deleted, Absent, or Refused with why in refusal (on a key that is not open: Refused, and
    // refusal says nothing).
    DeletionResult DeleteValue(std::string_view name, UserStoreFailure& refusal);

    void Close() noexcept;

    class Impl;

private:
    explicit RegistryKey(std::unique_ptr<Impl> impl) noexcept;

    std::unique_ptr<Impl> m_impl;
};

// Why the current user's store could not be opened, as data: each front end words it in its
// user's language (WordUserStoreFailure). UserStoreFailureInEnglish gives the words the window and
// the library show.
enum class UserStoreProblem : std::uint8_t {
    Unexplained,        // the platform told no reason
    NoHomeFolder,       // no place can be named: neither HOME nor XDG_CONFIG_HOME is set
    FolderNotMade,      // folder cannot be created: error says why
    FolderUnreachable,  // folder cannot be looked at: error says why
    NotAFolder,         // folder (or, where it is not named, the store's folder) is a file
    FolderBlocked,      // the store's folder cannot be made, with no error: a file is in the way
    FolderInTheWay,     // a folder is where the store's file or key must be
    NotARegularFile,    // the store's file is a device, a pipe or the like
    NotOwnerOnly,       // the file cannot be made owner-only: error says why
    OwnedByAnotherUser, // folder (or, where it is not named, the file) is another user's: it is
                        // neither used nor changed
    IsALink,            // folder (or, where it is not named, the file) is a symbolic link, which
                        // is not followed
    SystemRefused,      // the system refused to open it: error says why
    // The database refused it; databaseText holds the database's own words.
    DatabaseNotADatabase, // the file is something else
    DatabaseDamaged,      // its pages are malformed
    DatabaseBusy,         // another process holds it past the wait
    DatabaseReadOnly,     // it may not be written
    DatabaseCannotOpen,   // the file cannot be opened as a database
    DatabaseFull,         // no room for it on the disk
    DatabaseIoError,      // the disk failed it
    DatabaseOther,        // any other refusal
};

struct UserStoreFailure {
    std::string store; // where the store is: its file or key; empty when no place could be named
    UserStoreProblem problem = UserStoreProblem::Unexplained;
    std::string folder;       // the folder that FolderNotMade, FolderUnreachable, NotAFolder name
    std::error_code error;    // the system's error, where the problem has one
    std::string databaseText; // the database's own words, for the Database problems
};

// The failure's reason ("cannot create the folder F: Not a directory") as wording words it; empty
// when unexplained.
std::string WordUserStoreFailure(const UserStoreFailure& failure, const ReasonWording& wording);

// The same in English, the system's own words for its error.
std::string UserStoreFailureInEnglish(const UserStoreFailure& failure);

// The failure of this thread's latest RegistryKey::OpenCurrentUser or OpenCurrentUserExisting;
// nothing when it succeeded, when none was made, or when the platform tells no reason.
std::optional<UserStoreFailure> LastUserStoreFailure();

// Where the machine identifier is read, for a message that says it cannot be: the files that are
// tried, or on Windows the registry value (or the file that CRYPTBF_MACHINE_ID_FILE names).
std::string MachineIdentifierPlace();

} // namespace cryptbf::platform
