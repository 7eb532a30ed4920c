// The per-user key store of the server and terminal passwords, and opening protected files with
// the keys it holds.
//
// Stored values are envelopes sealed under a key taken from the machine's identifier, so they
// open only on the machine (or, where the identifier cannot be read, under the fallback settings)
// that stored them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace cryptbf {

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

protected:
    ITermReg() = default;
    ITermReg(const ITermReg&) = default;
    ITermReg& operator=(const ITermReg&) = default;
};

// A key store on the current user's store key (created when missing). Shared ownership: the
// last reference closes the store.
std::shared_ptr<ITermReg> OpenTermReg();

// The terminal password, or FallbackPassword when the store yields none.
void GetTerminalKey(std::string& key);

// LoadTextFile that logs why a file could not be read.
bool LoadFileLogged(std::string_view path, std::string& text);

// Opens the file at path with the stored server password, then the terminal key, logging which
// one did; a file without the signature is handed back as read.
bool LoadProtectedFile(std::string_view path, std::string& text);

} // namespace cryptbf
