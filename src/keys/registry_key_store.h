// The key store behind ITermReg, with the operations it is built from (used by its tests).
#pragma once

#include "keys/key_store.h"
#include "platform/reason_words.h"
#include "platform/registry.h"
#include "platform/registry_paths.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cryptbf {

// The store key under the current user's hive, and its two values.
inline constexpr std::string_view TermRegKeyPath{platform::StoreKeyPath};
inline constexpr std::string_view TermBFPass{"TermBFPass"};
inline constexpr std::string_view ServerBFPass{"ServerBFPass"};
// Where the machine identifier is read.
inline constexpr std::string_view CryptographyKeyPath{platform::MachineIdentifierKeyPath};
inline constexpr std::string_view MachineGuidName{platform::MachineIdentifierValueName};

// An error of the registry layer: "Failed to set data for '<name>'" and
// "Invalid data type for '<name>'".
class RegistryError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // The words of NotStored, {0} the value's name.
    static constexpr std::string_view NotStoredWords =
        platform::CatalogText("Failed to set data for '{0}'");
    // A value that could not be stored: "Failed to set data for '<name>'".
    static RegistryError NotStored(std::string_view name);
    // The name of the value that could not be stored; empty for any other error.
    const std::string& UnstoredValue() const noexcept { return m_unstored; }

private:
    std::string m_unstored;
};

// The keys of the stored values on a machine whose identifier cannot be read.
struct FallbackKeys {
    std::string_view server;
    std::string_view terminal;
};

enum class StoreAccess {
    CreateIfMissing, // the store key is opened, or created, by the constructor
    ReadExisting,    // opened when first used, only if it exists; nothing is created
    CreateOnWrite,   // read as ReadExisting; opened, or created, only when first written
};

class TTermReg final : public ITermReg {
public:
    // Opens the store key, creating it when missing. A store that cannot be opened still makes
    // an object: its reads find nothing and its writes fail.
    TTermReg();
    explicit TTermReg(StoreAccess access);
    // The same with other fallback keys than the built-in settings.
    explicit TTermReg(FallbackKeys fallbackKeys, StoreAccess access = StoreAccess::CreateIfMissing);
    ~TTermReg() override;
    TTermReg(const TTermReg&) = delete;
    TTermReg& operator=(const TTermReg&) = delete;

    bool GetTermPass(std::string& password) override;
    bool GetServerPass(std::string& password) override;
    void SetServerPass(std::string_view password) override;
    bool DelServerPass() override;
    std::optional<platform::UserStoreFailure> DeleteServerPass() override;
    StoredPassword ReadServerPass() override;
    StoredPassword ReadTermPass() override;

    // Why the store could not be opened (where it is and why, as far as the platform tells);
    // nothing when it is open, or absent for a store that only reads. Reads then find nothing and
    // writes fail.
    const std::optional<platform::UserStoreFailure>& OpenFailure() const;

    // Throws RegistryError("Failed to set data for 'TermBFPass'") when it cannot be stored.
    void SetTermPass(std::string_view password);

    // The bytes of a stored value. False, with bytes empty, when it is missing, zero-length,
    // of a text or double-word type, or cannot be read; never throws.
    bool ReadStoredValue(std::string_view name, std::string& bytes) const;

    // The machine identifier as stored, up to its first NUL; empty when it cannot be read.
    static void MachineId(std::string& text);
    // MachineId, or the fallback key when it is empty.
    void ServerMachineKey(std::string& key) const;
    void TerminalMachineKey(std::string& key) const;
    // MachineGuid in one view of the machine hive; empty when it cannot be read.
    static void ReadMachineGuid(platform::RegistryView view, std::string& text);
    // A new GUID's 38-character text.
    static void NewGuidText(std::string& text);

private:
    // One of the two stored passwords: its value's name, which one it is, and its key where the
    // machine identifier cannot be read.
    struct SealedValue {
        std::string_view name;
        StoredRole role;
        std::string_view fallbackKey;
    };
    SealedValue Server() const;
    SealedValue Terminal() const;

    // MachineId, or the value's fallback key when it is empty.
    static void MachineKey(const SealedValue& value, std::string& key);
    // Seals password under the value's machine key and stores it.
    void WriteSealed(const SealedValue& value, std::string_view password);
    // The value opened under its machine key; false, with password empty, when it is missing,
    // cannot be read or does not open.
    bool OpenSealed(const SealedValue& value, std::string& password) const;
    // The same, telling why it does not open (and a value sealed under its fallback key apart).
    StoredPassword ReadSealed(const SealedValue& value) const;
    // A store that reads only opens here, on first use.
    void OpenOnFirstUse() const;
    // Before a write: a store made for writing only when written is opened, or created, here.
    void OpenForWriting();

    StoreAccess m_access;
    FallbackKeys m_fallbackKeys;
    mutable bool m_openTried = false;
    bool m_openedForWriting = false;
    mutable platform::RegistryKey m_registry;
    mutable std::optional<platform::UserStoreFailure> m_openFailure;
};

} // namespace cryptbf
