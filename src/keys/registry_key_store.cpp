#include "keys/registry_key_store.h"

#include "cipher/envelope.h"
#include "keys/guid_text.h"
#include "keys/settings.h"
#include "platform/guid.h"
#include "platform/secure_wipe.h"

#include <exception>

namespace cryptbf {
namespace {

// The format must contain "%s": without it find gives npos and replace throws std::out_of_range.
// Only the first "%s" is filled in.
std::string NamedMessage(std::string_view format, std::string_view name) {
    std::string message(format);
    message.replace(message.find("%s"), 2, name);
    return message;
}

// The registry accessor's text and double-word types; a value of one of them is not an envelope.
bool IsRefusedForBytes(platform::RegistryType type) {
    using platform::RegistryType;
    return type == RegistryType::String || type == RegistryType::ExpandString ||
           type == RegistryType::DoubleWord;
}

// Narrower than the test above: a double word is refused for sealed bytes too, but it is no text
// either, so it cannot serve as the machine identifier.
bool IsText(platform::RegistryType type) {
    using platform::RegistryType;
    return type == RegistryType::String || type == RegistryType::ExpandString;
}

} // namespace

RegistryError RegistryError::NotStored(std::string_view name) {
    RegistryError error(platform::FillPattern(NotStoredWords, {name}));
    error.m_unstored = name;
    return error;
}

ServerPassNotDeleted::ServerPassNotDeleted(platform::UserStoreFailure refusal)
    : std::runtime_error(WordStoreFailure(refusal, RefusedWords, platform::InEnglish())),
      m_refusal(std::move(refusal)) {}

StoredPassword::~StoredPassword() {
    platform::SecureWipe(password);
}

std::optional<std::string> UnreadableMachineIdentifier() {
    std::string identifier;
    TTermReg::MachineId(identifier);
    const platform::WipeOnExit wipeIdentifier(identifier);
    if (!identifier.empty()) {
        return std::nullopt;
    }
    return platform::MachineIdentifierPlace();
}

TTermReg::TTermReg() : TTermReg(StoreAccess::CreateIfMissing) {}

TTermReg::TTermReg(StoreAccess access)
    : TTermReg(FallbackKeys{ServerFallbackKey(), TerminalFallbackKey()}, access) {}

// FallbackKeys holds views, and copying them does not copy the characters: the key texts passed in
// must outlive this object.
TTermReg::TTermReg(FallbackKeys fallbackKeys, StoreAccess access)
    : m_access(access), m_fallbackKeys(fallbackKeys) {
    if (m_access == StoreAccess::CreateIfMissing) {
        OpenOnFirstUse();
    }
}

TTermReg::~TTermReg() = default;

void TTermReg::OpenOnFirstUse() const {
    if (m_openTried) {
        return;
    }
    // Set before the attempt, so a failed opening is not tried again: this object keeps its first
    // outcome for life.
    m_openTried = true;
    m_registry = m_access == StoreAccess::CreateIfMissing
                     ? platform::RegistryKey::OpenCurrentUser(TermRegKeyPath)
                     : platform::RegistryKey::OpenCurrentUserExisting(TermRegKeyPath);
    // A store that cannot be opened is not reported here: every later operation meets it, and
    // the command line asks OpenFailure why. A store that reads only and finds none has none.
    if (!m_registry.IsOpen()) {
        m_openFailure = platform::LastUserStoreFailure();
        // When the platform gives no details, an empty failure is recorded all the same, because
        // ReadSealed tells a failed store from an empty one by whether m_openFailure is set. With
        // ReadExisting it stays unset, which means there is simply no store yet.
        if (!m_openFailure && m_access == StoreAccess::CreateIfMissing) {
            m_openFailure = platform::UserStoreFailure{};
        }
    }
}

void TTermReg::OpenForWriting() {
    if (m_access != StoreAccess::CreateOnWrite || m_openedForWriting) {
        OpenOnFirstUse();
        return;
    }
    m_openedForWriting = true;
    m_openTried = true;
    m_registry = platform::RegistryKey::OpenCurrentUser(TermRegKeyPath);
    m_openFailure.reset();
    if (!m_registry.IsOpen()) {
        m_openFailure = platform::LastUserStoreFailure().value_or(platform::UserStoreFailure{});
    }
}

const std::optional<platform::UserStoreFailure>& TTermReg::OpenFailure() const {
    OpenOnFirstUse();
    return m_openFailure;
}

bool TTermReg::ReadStoredValue(std::string_view name, std::string& bytes) const {
    OpenOnFirstUse();
    try {
        const auto info = m_registry.QueryValue(name);
        if (!info || info->size == 0) {
            platform::SecureWipe(bytes);
            return false;
        }
        if (IsRefusedForBytes(info->type)) {
            throw RegistryError(NamedMessage("Invalid data type for '%s'", name));
        }
        std::string data;
        // Checked again although QueryValue gave a size above zero: the value is read in a second
        // call and may have changed or gone in between.
        if (!m_registry.ReadValue(name, data) || data.empty()) {
            platform::SecureWipe(bytes);
            return false;
        }
        // bytes may hold the caller's former password.
        platform::SecureWipe(bytes);
        bytes = std::move(data);
        return true;
    } catch (const std::exception&) {
        // Raised for the log's sake, but an unreadable value only counts as no value.
        platform::SecureWipe(bytes);
        return false;
    }
}

TTermReg::SealedValue TTermReg::Server() const {
    return {ServerBFPass, StoredRole::ServerPassword, m_fallbackKeys.server};
}

TTermReg::SealedValue TTermReg::Terminal() const {
    return {TermBFPass, StoredRole::TerminalPassword, m_fallbackKeys.terminal};
}

bool TTermReg::GetTermPass(std::string& password) {
    const bool ok = OpenSealed(Terminal(), password);
    // An opened but empty password is replaced as well, yet the result stays true. Example: a
    // stored envelope of the empty text gives the caller a new GUID text and true; a missing value
    // gives a new GUID text and false.
    if (!ok || password.empty()) {
        platform::SecureWipe(password);
        NewGuidText(password);
        // Overwrites whatever was stored, including a value that does not open here. If storing
        // fails, the RegistryError passes to the caller, whose password already holds the new
        // text.
        SetTermPass(password);
    }
    return ok;
}

bool TTermReg::GetServerPass(std::string& password) {
    return OpenSealed(Server(), password);
}

void TTermReg::SetServerPass(std::string_view password) {
    WriteSealed(Server(), password);
}

void TTermReg::SetTermPass(std::string_view password) {
    WriteSealed(Terminal(), password);
}

bool TTermReg::OpenSealed(const SealedValue& value, std::string& password) const {
    bool ok = ReadStoredValue(value.name, password);
    if (ok) {
        std::string key;
        // Placed before the key is filled in, so the key is wiped on every way out, exceptions
        // included.
        const platform::WipeOnExit wipeKey(key);
        MachineKey(value, key);
        // The same string is input and output: the sealed bytes read above are replaced by the
        // opened text.
        ok = DecryptText(password, key, password);
    }
    if (!ok) {
        platform::SecureWipe(password);
    }
    return ok;
}

void TTermReg::WriteSealed(const SealedValue& value, std::string_view password) {
    std::string key;
    const platform::WipeOnExit wipeKey(key);
    MachineKey(value, key);
    OpenForWriting();
    std::string envelope;
    EncryptText(password, key, envelope);
    if (!m_registry.WriteBinary(value.name, envelope)) {
        throw RegistryError::NotStored(value.name);
    }
}

bool TTermReg::DelServerPass() {
    if (m_access == StoreAccess::CreateOnWrite) {
        // Nothing to delete where there is no store: none is made for it.
        OpenOnFirstUse();
        if (!m_registry.IsOpen() && !m_openFailure) {
            return false;
        }
    }
    OpenForWriting();
    platform::UserStoreFailure refusal;
    return m_registry.DeleteValue(ServerBFPass, refusal) == platform::DeletionResult::Deleted;
}

std::optional<platform::UserStoreFailure> TTermReg::DeleteServerPass() {
    OpenOnFirstUse();
    if (m_openFailure) {
        return m_openFailure;
    }
    if (!m_registry.IsOpen()) {
        return std::nullopt; // a store that only reads and finds none holds no password
    }
    // Found for reading; the deletion needs it open for writing.
    OpenForWriting();
    if (m_openFailure) {
        return m_openFailure;
    }
    platform::UserStoreFailure refusal;
    if (m_registry.DeleteValue(ServerBFPass, refusal) != platform::DeletionResult::Refused) {
        return std::nullopt;
    }
    return refusal;
}

StoredPassword TTermReg::ReadServerPass() {
    return ReadSealed(Server());
}

StoredPassword TTermReg::ReadTermPass() {
    return ReadSealed(Terminal());
}

StoredPassword TTermReg::ReadSealed(const SealedValue& value) const {
    const std::string_view name = value.name;
    const StoredRole role = value.role;
    OpenOnFirstUse();
    if (m_openFailure) {
        return {StoredState::StoreFailed, {StoreProblem::StoreNotOpened, role, *m_openFailure}};
    }
    const auto notOpenable = [role](StoreProblem problem) {
        return StoredPassword{StoredState::NotOpenable, {problem, role, {}}};
    };
    std::string sealed;
    const platform::WipeOnExit wipeSealed(sealed);
    // The value is looked at twice (its type, then its bytes): another process that deletes it,
    // or deletes and sets it again, between the two makes the second fail, and both are taken
    // again, so that the read is of one value or of none.
    constexpr int Looks = 4;
    for (int look = 1;; ++look) {
        const auto info = m_registry.QueryValue(name);
        if (!info || info->size == 0) {
            return {};
        }
        if (IsRefusedForBytes(info->type)) {
            return notOpenable(StoreProblem::StoredAsText);
        }
        if (m_registry.ReadValue(name, sealed)) {
            break;
        }
        if (look == Looks) {
            return {StoredState::StoreFailed, {StoreProblem::ValueUnreadable, role, {}}};
        }
    }
    StoredPassword read;
    if (sealed.size() % EnvelopeBlockSize != 0) {
        return notOpenable(StoreProblem::NotWholeBlocks);
    }
    std::string key;
    const platform::WipeOnExit wipeKey(key);
    MachineKey(value, key);
    if (DecryptText(sealed, key, read.password)) {
        read.state = StoredState::Opened;
        return read;
    }
    platform::SecureWipe(read.password);
    std::string machineId;
    MachineId(machineId);
    if (machineId.empty()) {
        return notOpenable(StoreProblem::NoMachineId);
    }
    std::string opened;
    const bool underFallback =
        !value.fallbackKey.empty() && DecryptText(sealed, value.fallbackKey, opened);
    platform::SecureWipe(opened);
    return notOpenable(underFallback ? StoreProblem::SealedWithoutMachineId
                                     : StoreProblem::OtherMachine);
}

void TTermReg::ReadMachineGuid(platform::RegistryView view, std::string& text) {
    try {
        const auto key = platform::RegistryKey::OpenMachineReadOnly(CryptographyKeyPath, view);
        const auto info = key.QueryValue(MachineGuidName);
        if (!info || info->size == 0) {
            text.clear();
            return;
        }
        if (!IsText(info->type)) {
            throw RegistryError(NamedMessage("Invalid data type for '%s'", MachineGuidName));
        }
        std::string data;
        key.ReadValue(MachineGuidName, data);
        // Registry text may carry its terminating NUL, which must not become part of the key: the
        // four bytes "abc" and NUL become the three of "abc". Text without a NUL keeps its length.
        data.resize(data.find('\0') == std::string::npos ? data.size() : data.find('\0'));
        text = std::move(data);
    } catch (const std::exception&) {
        text.clear();
    }
}

void TTermReg::MachineId(std::string& text) {
    // The order of the views decides the key: should they hold different identifiers, swapping
    // them would leave existing envelopes unopenable. The 64-bit view is a second try for a 32-bit
    // process, whose default view of the machine hive can be redirected.
    ReadMachineGuid(platform::RegistryView::Default, text);
    if (text.empty()) {
        ReadMachineGuid(platform::RegistryView::Wow64_64Key, text);
    }
}

void TTermReg::MachineKey(const SealedValue& value, std::string& key) {
    MachineId(key);
    if (key.empty()) {
        // The switch to the fallback key is silent. A value sealed this way stops opening once the
        // identifier can be read, which is the case ReadSealed reports as SealedWithoutMachineId.
        key = value.fallbackKey;
    }
}

void TTermReg::ServerMachineKey(std::string& key) const {
    MachineKey(Server(), key);
}

void TTermReg::TerminalMachineKey(std::string& key) const {
    MachineKey(Terminal(), key);
}

void TTermReg::NewGuidText(std::string& text) {
    text = GuidText(platform::NewGuid());
}

std::shared_ptr<ITermReg> OpenTermReg() {
    // Each call makes a separate object with its own handle and its own record of the opening, so
    // a new call tries again after an earlier failure.
    return std::make_shared<TTermReg>();
}

std::shared_ptr<ITermReg> OpenTermRegForReading() {
    return std::make_shared<TTermReg>(StoreAccess::ReadExisting);
}

} // namespace cryptbf
