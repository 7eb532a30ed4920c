/*
 * Keeps a server and a terminal password in the current user's registry, each sealed as an
 * envelope rather than stored as text. Writing looks up the machine key, encrypts and stores
 * binary; reading fetches the bytes, looks up the same key again and decrypts. That key is the
 * machine GUID's text, or a fallback key when no GUID can be read. It is looked up afresh on each
 * call, so a stored value opens only while the lookup still gives the key it was sealed under.
 */
#include "keys/TermReg.h"

#include "cipher/uBlowFish.h"
#include "keys/GuidText.h"
#include "keys/Settings.h"
#include "platform/guid.h"
#include "platform/secure_wipe.h"

#include <exception>

namespace cryptbf {
namespace {

// The format must contain "%s": without it find returns npos and replace throws std::out_of_range.
// The 2 is the length of that placeholder, and only its first occurrence is replaced.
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

bool IsText(platform::RegistryType type) {
    using platform::RegistryType;
    return type == RegistryType::String || type == RegistryType::ExpandString;
}

} // namespace

TTermReg::TTermReg() : TTermReg(FallbackKeys{ServerFallbackKey(), TerminalFallbackKey()}) {}

TTermReg::TTermReg(FallbackKeys fallbackKeys)
    : m_registry(platform::RegistryKey::OpenCurrentUser(TermRegKeyPath)),
      m_fallbackKeys(fallbackKeys) {
    // A store that cannot be opened is not reported here: every later operation meets it, and
    // the command line asks OpenFailure why.
    if (!m_registry.IsOpen()) {
        // With no failure recorded by the platform, a default one is kept, so a closed store still
        // has an entry here.
        m_openFailure = platform::LastUserStoreFailure().value_or(platform::UserStoreFailure{});
    }
}

TTermReg::~TTermReg() = default;

// Returns true only with a non-empty value moved into bytes; on every other path bytes is wiped,
// so a former password does not outlive a failed read.
bool TTermReg::ReadStoredValue(std::string_view name, std::string& bytes) const {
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
        // Checked again although the query found a value, since the value can change or vanish
        // between the two calls.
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

// The result tells whether a stored value opened, not whether password is filled: with nothing
// stored it is false, yet password then holds the new GUID text that was just saved. If saving
// fails, the RegistryError from WriteSealed passes through to the caller.
bool TTermReg::GetTermPass(std::string& password) {
    bool ok = ReadStoredValue(TermBFPass, password);
    if (ok) {
        std::string key;
        TerminalMachineKey(key);
        ok = DecryptText(password, key, password);
    }
    if (!ok || password.empty()) {
        platform::SecureWipe(password);
        NewGuidText(password);
        SetTermPass(password);
    }
    return ok;
}

// Unlike GetTermPass this never creates or writes a password; when nothing opens, the caller's
// string is wiped.
bool TTermReg::GetServerPass(std::string& password) {
    bool ok = ReadStoredValue(ServerBFPass, password);
    if (ok) {
        std::string key;
        ServerMachineKey(key);
        ok = DecryptText(password, key, password);
    }
    if (!ok) {
        platform::SecureWipe(password);
    }
    return ok;
}

void TTermReg::SetServerPass(std::string_view password) {
    std::string key;
    ServerMachineKey(key);
    WriteSealed(ServerBFPass, password, key);
}

void TTermReg::SetTermPass(std::string_view password) {
    std::string key;
    TerminalMachineKey(key);
    WriteSealed(TermBFPass, password, key);
}

// A refused write becomes a RegistryError, so a setter that returns normally has stored its
// envelope.
void TTermReg::WriteSealed(std::string_view name, std::string_view password, std::string_view key) {
    std::string envelope;
    EncryptText(password, key, envelope);
    if (!m_registry.WriteBinary(name, envelope)) {
        throw RegistryError(NamedMessage("Failed to set data for '%s'", name));
    }
}

bool TTermReg::DelServerPass() {
    return m_registry.DeleteValue(ServerBFPass);
}

// Failures do not leave as exceptions: a missing, empty or non-text value ends with text empty,
// which MachineId and the key methods take as the sign to try the next source.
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
        // Registry text can carry its terminating zero. Cutting at the first one keeps it out of
        // the key: the three bytes 'a', 'b', 0 become "ab".
        data.resize(data.find('\0') == std::string::npos ? data.size() : data.find('\0'));
        text = std::move(data);
    } catch (const std::exception&) {
        text.clear();
    }
}

// A 32-bit process on 64-bit Windows is redirected to another part of the registry by default,
// where the GUID may be missing, so the 64-bit view is asked second.
void TTermReg::MachineId(std::string& text) {
    ReadMachineGuid(platform::RegistryView::Default, text);
    if (text.empty()) {
        ReadMachineGuid(platform::RegistryView::Wow64_64Key, text);
    }
}

// Server and terminal keys both start from MachineId and can differ only when it finds nothing and
// the separate fallbacks apply.
void TTermReg::ServerMachineKey(std::string& key) const {
    MachineId(key);
    if (key.empty()) {
        key = m_fallbackKeys.server;
    }
}

void TTermReg::TerminalMachineKey(std::string& key) const {
    MachineId(key);
    if (key.empty()) {
        key = m_fallbackKeys.terminal;
    }
}

void TTermReg::NewGuidText(std::string& text) {
    text = GuidText(platform::NewGuid());
}

std::shared_ptr<ITermReg> OpenTermReg() {
    return std::make_shared<TTermReg>();
}

} // namespace cryptbf
