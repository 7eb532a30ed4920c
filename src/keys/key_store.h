// The per-user key store of the server and terminal passwords, and opening protected files with
// the keys it holds.
//
// Stored values are envelopes sealed under a key taken from the machine's identifier, so they
// open only on the machine (or, where the identifier cannot be read, under the fallback settings)
// that stored them.
#pragma once

#include "platform/reason_words.h"
#include "platform/registry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace cryptbf {

// What the store holds for one of its passwords, with the cases told apart that the four
// operations of ITermReg all answer as "none" (the key-choice rule, keys/key_choice.h, needs them).
enum class StoredState {
    None,        // no store yet, no value, or a zero-length one
    Opened,      // password holds the opened text, which may be empty
    NotOpenable, // a value is there but does not open on this machine; reason says why
    StoreFailed, // the store exists but cannot be used; reason says where and why
};

// Why a stored password cannot be had, as data: each front end words it in its user's language.
enum class StoreProblem : std::uint8_t {
    None,
    // StoreFailed
    StoreNotOpened,  // the store cannot be used: storeFailure says where and why
    ValueUnreadable, // the value is listed but cannot be read
    // NotOpenable
    StoredAsText,           // stored as text or a number, not as sealed bytes
    NotWholeBlocks,         // damaged: not a whole number of cipher blocks
    NoMachineId,            // the identifier cannot be read, and the fallback key does not open it
    SealedWithoutMachineId, // sealed under the fallback key, while the identifier was unreadable
    OtherMachine,           // sealed under another identifier, or damaged
};

// Which of the two stored passwords a reason is about.
enum class StoredRole : std::uint8_t { ServerPassword, TerminalPassword };

struct StoreReason {
    StoreProblem problem = StoreProblem::None;
    StoredRole role = StoredRole::ServerPassword;
    platform::UserStoreFailure storeFailure; // StoreNotOpened
};

// The store refused to delete the stored server password (a key the user may read but not
// write): where and why, for each front end to word (WordStoreFailure with RefusedWords); what()
// says it in English.
class ServerPassNotDeleted final : public std::runtime_error {
public:
    static constexpr std::string_view RefusedWords =
        platform::CatalogText("refused to delete the stored server password");

    explicit ServerPassNotDeleted(platform::UserStoreFailure refusal);
    const platform::UserStoreFailure& Refusal() const noexcept { return m_refusal; }

private:
    platform::UserStoreFailure m_refusal;
};

// The reason as wording words it: "the key store F cannot be used: file is not a database",
// "the stored server password does not open on this machine: ...".
std::string WordStoreReason(const StoreReason& reason, const platform::ReasonWording& wording);

// "the key store F <what>: <why>", as far as the platform tells where and why; what says, in
// wording's language already, what cannot be done with it ("cannot be used", "cannot be read").
std::string WordStoreFailure(const platform::UserStoreFailure& failure, std::string_view what,
                             const platform::ReasonWording& wording);

// The reason in English, as the window and the library show it.
std::string StoreReasonInEnglish(const StoreReason& reason);

// Wipes the password it holds when dropped.
struct StoredPassword {
    StoredState state = StoredState::None;
    std::string password;
    StoreReason reason;

    StoredPassword() = default;
    StoredPassword(StoredState stateOf, StoreReason why) : state(stateOf), reason(std::move(why)) {}
    ~StoredPassword();
    StoredPassword(StoredPassword&&) = default;
    StoredPassword& operator=(StoredPassword&&) = default;
    StoredPassword(const StoredPassword&) = delete;
    StoredPassword& operator=(const StoredPassword&) = delete;
};

class ITermReg {
public:
    virtual ~ITermReg() = default;

    // The terminal password; when none opens, a new GUID text is made, stored and handed back
    // with false (true when the stored one opened, even if to the empty text).
    virtual bool GetTermPass(std::string& password) = 0;
    // The stored server password, or the empty text with false.
    virtual bool GetServerPass(std::string& password) = 0;
    // Throws std::runtime_error("Failed to set data for 'ServerBFPass'") when it cannot be stored.
    virtual void SetServerPass(std::string_view password) = 0;
    virtual bool DelServerPass() = 0;
    // DelServerPass, telling a refusal from a password that was not there: where and why the
    // store refused (or could not be opened); nothing when no password is stored any more.
    virtual std::optional<platform::UserStoreFailure> DeleteServerPass() = 0;

    // The stored server password, or why there is none. Nothing is written.
    virtual StoredPassword ReadServerPass() = 0;
    // The stored terminal password, or why there is none. Nothing is written: no terminal
    // password is made when none opens.
    virtual StoredPassword ReadTermPass() = 0;

protected:
    ITermReg() = default;
    ITermReg(const ITermReg&) = default;
    ITermReg& operator=(const ITermReg&) = default;
};

// A key store on the current user's store key (created when missing). Shared ownership: the
// last reference closes the store.
std::shared_ptr<ITermReg> OpenTermReg();
// A key store for reading only: it opens the existing store when first asked and creates nothing
// (no folder, file or key); where there is no store it holds nothing, and its writes fail.
std::shared_ptr<ITermReg> OpenTermRegForReading();

// Where the machine identifier is read, when it cannot be read now; nullopt when it can. Values
// stored meanwhile are sealed under the built-in fallback keys, which every installation knows, so
// they open on any machine.
std::optional<std::string> UnreadableMachineIdentifier();

// The terminal password, or FallbackPassword when the store yields none (the terminal attempt of
// key_choice.h, on a store made for this request).
void GetTerminalKey(std::string& key);

// LoadTextFile that logs why a file could not be read.
bool LoadFileLogged(std::string_view path, std::string& text);

// Opens the file at path with the stored server password, then the terminal key, then the
// fallback password (the stored-keys attempts of key_choice.h), logging which one did; a file
// without the signature is handed back as read. Throws StoreUnusable (key_choice.h) when the
// store exists but cannot be used.
bool LoadProtectedFile(std::string_view path, std::string& text);

enum class KeySource; // keys/key_source.h

// The same, and says which key opened the file: ServerPassword or TerminalKey; nullopt for a file
// without the signature (handed back as read) and on failure.
bool LoadProtectedFile(std::string_view path, std::string& text,
                       std::optional<KeySource>& openedBy);
// The same with the keys of store, which the terminal attempt may give a terminal password.
bool LoadProtectedFile(std::string_view path, std::string& text, std::optional<KeySource>& openedBy,
                       ITermReg& store);

} // namespace cryptbf
