#include "platform/registry.h"

#include "platform/common/machine_id_file.h"
#include "platform/common/machine_id_key.h"
#include "platform/common/registry_key.h"
#include "platform/environment.h"
#include "platform/windows/wide_text.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <windows.h>

namespace cryptbf::platform {

namespace {

// A key path as the registry takes it below a root: no leading backslash, no empty names.
std::wstring SubKey(std::string_view path) {
    std::wstring wide;
    bool separator = false;
    for (const wchar_t c : windows::Widen(path)) {
        if (c == L'\\') {
            separator = !wide.empty();
            continue;
        }
        if (separator) {
            wide.push_back(L'\\');
            separator = false;
        }
        wide.push_back(c);
    }
    return wide;
}

// Only these are text to the callers; every other type (a multi-string too) is bytes.
bool IsString(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

// The raw bytes of a value as the W function hands them over; false when it is absent or cannot
// be read. A value that grows between the size query and the read is read again.
bool ReadRaw(HKEY key, const std::wstring& name, DWORD& type, std::string& bytes) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD size = 0;
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
            return false;
        }
        bytes.assign(size, '\0');
        const LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &type,
                                                reinterpret_cast<BYTE*>(bytes.data()), &size);
        if (status == ERROR_MORE_DATA) {
            continue;
        }
        if (status != ERROR_SUCCESS) {
            return false;
        }
        bytes.resize(size);
        return true;
    }
    return false;
}

// String data comes from the W function as UTF-16 and leaves here as UTF-8, its terminating NUL
// (when one was stored) kept as one NUL byte.
std::string Utf8OfStringData(const std::string& raw) {
    std::wstring wide(raw.size() / sizeof(wchar_t), L'\0');
    if (!wide.empty()) {
        std::memcpy(wide.data(), raw.data(), wide.size() * sizeof(wchar_t));
    }
    return windows::Narrow(wide);
}

// An open key of the registry itself.
class HkeyKey final : public RegistryKey::Impl {
public:
    // place: where the key is, as a refusal names it.
    HkeyKey(HKEY key, std::string place) noexcept : m_key(key), m_place(std::move(place)) {}
    ~HkeyKey() override { RegCloseKey(m_key); }
    HkeyKey(const HkeyKey&) = delete;
    HkeyKey& operator=(const HkeyKey&) = delete;

    std::optional<RegistryValueInfo> QueryValue(std::string_view name) const override {
        DWORD type = REG_NONE;
        std::string raw;
        if (!ReadRaw(m_key, windows::Widen(name), type, raw)) {
            return std::nullopt;
        }
        // Sizes are those of the bytes ReadValue gives: a string's UTF-8 length, not its UTF-16
        // one.
        const std::size_t size = IsString(type) ? Utf8OfStringData(raw).size() : raw.size();
        return RegistryValueInfo{static_cast<RegistryType>(type), size};
    }

    bool ReadValue(std::string_view name, std::string& data) const override {
        data.clear();
        DWORD type = REG_NONE;
        std::string raw;
        if (!ReadRaw(m_key, windows::Widen(name), type, raw)) {
            return false;
        }
        data = IsString(type) ? Utf8OfStringData(raw) : std::move(raw);
        return true;
    }

    bool WriteValue(std::string_view name, RegistryType type, std::string_view data) override {
        const auto rawType = static_cast<DWORD>(type);
        std::string bytes;
        if (IsString(rawType)) {
            const std::wstring wide = windows::Widen(data);
            bytes.assign(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
        } else {
            bytes.assign(data);
        }
        if (bytes.size() > UINT_MAX) {
            return false;
        }
        // RegSetValueExW replaces the value in one step: on failure the former value is kept.
        return RegSetValueExW(m_key, windows::Widen(name).c_str(), 0, rawType,
                              reinterpret_cast<const BYTE*>(bytes.data()),
                              static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
    }

    DeletionResult DeleteValue(std::string_view name, UserStoreFailure& refusal) override {
        const LSTATUS status = RegDeleteValueW(m_key, windows::Widen(name).c_str());
        if (status == ERROR_SUCCESS) {
            return DeletionResult::Deleted;
        }
        if (status == ERROR_FILE_NOT_FOUND) {
            return DeletionResult::Absent;
        }
        refusal = {m_place,
                   UserStoreProblem::SystemRefused,
                   {},
                   std::error_code(static_cast<int>(status), std::system_category()),
                   {}};
        return DeletionResult::Refused;
    }

private:
    HKEY m_key;
    std::string m_place;
};

// A path from the environment, read as wide text so that any path the user can type works (the
// ANSI environment would lose characters outside the code page). nullopt when unset or empty.
std::optional<std::string> Chosen(std::string_view variable) {
    auto value = EnvironmentText(variable);
    if (value && value->empty()) {
        value.reset();
    }
    return value;
}

// The failure of this thread's latest open of the current user's hive (see LastUserStoreFailure).
// Kept in fiber-local storage, whose callback frees it as the thread ends: the mingw runtime frees
// a thread_local that has a destructor, as its thread ends, in an order that corrupts the heap
// (seen under load, in threads that read the store).
using ThreadFailure = std::optional<UserStoreFailure>;

void NTAPI FreeThreadFailure(void* failure) {
    delete static_cast<ThreadFailure*>(failure);
}

ThreadFailure& ThisThreadsFailure() {
    static const DWORD slot = FlsAlloc(FreeThreadFailure);
    if (slot == FLS_OUT_OF_INDEXES) {
        throw std::bad_alloc();
    }
    auto* failure = static_cast<ThreadFailure*>(FlsGetValue(slot));
    if (failure == nullptr) {
        auto made = std::make_unique<ThreadFailure>();
        if (FlsSetValue(slot, made.get()) == 0) {
            throw std::bad_alloc();
        }
        failure = made.release();
    }
    return *failure;
}

enum class StoreFolder { Create, LeaveAlone };

// CRYPTBF_STORE moves the current user's hive, for tests and administrators, as it moves the
// store file elsewhere: the hive is then a key of its own below Software\cryptbf\Stores, named
// after the path, and exists only where a file at that path could (its folder is created when
// asked for).
std::optional<std::wstring> RedirectedUserRoot(StoreFolder folder) {
    const auto chosen = Chosen("CRYPTBF_STORE");
    if (!chosen) {
        return std::wstring();
    }
    const std::filesystem::path place(windows::Widen(*chosen));
    std::error_code error;
    if (place.has_parent_path() && folder == StoreFolder::LeaveAlone &&
        std::filesystem::exists(place.parent_path(), error) &&
        !std::filesystem::is_directory(place.parent_path(), error)) {
        // As on Linux: a file where its folder must be is a store that can never be used there.
        ThisThreadsFailure() = UserStoreFailure{*chosen, UserStoreProblem::NotAFolder, {}, {}, {}};
        return std::nullopt;
    }
    if (place.has_parent_path() && folder == StoreFolder::Create) {
        std::filesystem::create_directories(place.parent_path(), error);
        if (error || !std::filesystem::is_directory(place.parent_path(), error)) {
            ThisThreadsFailure() = UserStoreFailure{*chosen,
                                                    error ? UserStoreProblem::SystemRefused
                                                          : UserStoreProblem::FolderBlocked,
                                                    {},
                                                    error,
                                                    {}};
            return std::nullopt;
        }
    }
    if (std::filesystem::is_directory(place, error)) {
        ThisThreadsFailure() =
            UserStoreFailure{*chosen, UserStoreProblem::FolderInTheWay, {}, {}, {}};
        return std::nullopt;
    }
    // FNV-1a: a short, stable key name for a path of any length.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : *chosen) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    std::array<wchar_t, 17> name{};
    std::swprintf(name.data(), name.size(), L"%016llx", static_cast<unsigned long long>(hash));
    return L"Software\\cryptbf\\Stores\\" + std::wstring(name.data()) + L"\\";
}

// Where path stands in the current user's hive: below the redirected root when there is one.
// Every open of the hive starts here, forgetting the failure of the one before; nullopt when the
// redirected store cannot be there (that failure recorded).
std::optional<std::wstring> UserSubKey(std::string_view path, StoreFolder folder) {
    ThisThreadsFailure().reset();
    const auto root = RedirectedUserRoot(folder);
    if (!root) {
        return std::nullopt;
    }
    return *root + SubKey(path);
}

// What an open of subKey below HKEY_CURRENT_USER gave: the key, or none with the registry's
// reason recorded for the user.
std::unique_ptr<RegistryKey::Impl> UserKeyOrFailure(const std::wstring& subKey, LSTATUS status,
                                                    HKEY key) {
    std::string place = "HKEY_CURRENT_USER\\" + windows::Narrow(subKey);
    if (status != ERROR_SUCCESS) {
        ThisThreadsFailure() =
            UserStoreFailure{std::move(place),
                             UserStoreProblem::SystemRefused,
                             {},
                             std::error_code(static_cast<int>(status), std::system_category()),
                             {}};
        return nullptr;
    }
    return std::make_unique<HkeyKey>(key, std::move(place));
}

} // namespace

RegistryKey RegistryKey::OpenCurrentUser(std::string_view path) {
    const auto subKey = UserSubKey(path, StoreFolder::Create);
    if (!subKey) {
        return {};
    }
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, subKey->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status == ERROR_ACCESS_DENIED) {
        // A key whose access list lets this user read it but not write (a locked-down
        // terminal's policy) still yields its values; a write through it then fails as a
        // refused write, with the store's usual error.
        status = RegOpenKeyExW(HKEY_CURRENT_USER, subKey->c_str(), 0, KEY_READ, &key);
    }
    return RegistryKey(UserKeyOrFailure(*subKey, status, key));
}

RegistryKey RegistryKey::OpenCurrentUserExisting(std::string_view path) {
    const auto subKey = UserSubKey(path, StoreFolder::LeaveAlone);
    if (!subKey) {
        return {};
    }
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, subKey->c_str(), 0, KEY_READ, &key);
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) {
        // An absent key is no failure: the store has not been made yet.
        return {};
    }
    return RegistryKey(UserKeyOrFailure(*subKey, status, key));
}

std::optional<UserStoreFailure> LastUserStoreFailure() {
    return ThisThreadsFailure();
}

std::string MachineIdentifierPlace() {
    if (auto file = Chosen("CRYPTBF_MACHINE_ID_FILE")) {
        return std::move(*file);
    }
    return "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\\MachineGuid";
}

RegistryKey RegistryKey::OpenMachineReadOnly(std::string_view path, RegistryView view) {
    // CRYPTBF_MACHINE_ID_FILE stands in for the machine hive as it does on Linux: one key, whose
    // MachineGuid is the file's first line, read when the value is.
    if (const auto file = Chosen("CRYPTBF_MACHINE_ID_FILE")) {
        return RegistryKey(
            OpenMachineIdentifierKey(path, [place = std::filesystem::path(windows::Widen(*file))] {
                return detail::MachineIdentifierFromFile(place);
            }));
    }
    const REGSAM access = KEY_READ | (view == RegistryView::Wow64_64Key ? KEY_WOW64_64KEY : 0);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SubKey(path).c_str(), 0, access, &key) != ERROR_SUCCESS) {
        return {};
    }
    return RegistryKey(std::make_unique<HkeyKey>(key, "HKEY_LOCAL_MACHINE\\" + std::string(path)));
}

} // namespace cryptbf::platform
