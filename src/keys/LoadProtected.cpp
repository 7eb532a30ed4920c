// Opening a protected file with the keys the store holds, and logging which one did.
#include "cipher/uBlowFish.h"
#include "files/uTextUtils.h"
#include "keys/ProtectedFile.h"
#include "keys/Settings.h"
#include "keys/uTermReg.h"
#include "log/uLogEx.h"
#include "platform/secure_wipe.h"
#include "platform/system_error.h"

namespace cryptbf {
namespace {

std::string Quoted(std::string_view path) {
    std::string quoted;
    quoted.reserve(path.size() + 2);
    quoted += '"';
    quoted += path;
    quoted += '"';
    return quoted;
}

void Trace(const std::string& line) {
    // A library caller may not have started the logger; the line then has nowhere to go.
    if (auto* log = GlobalLog()) {
        log->Trace(line);
    }
}

// The server attempt. A store without a server password, or with an empty one, yields nothing
// that could have sealed the file: a failed attempt, not an empty key for the cipher.
bool OpenWithServerPassword(std::string_view body, std::string& text) {
    std::string password;
    OpenTermReg()->GetServerPass(password);
    const bool ok = !password.empty() && DecryptText(body, password, text);
    platform::SecureWipe(password);
    return ok;
}

bool OpenWithTerminalKey(std::string_view body, std::string& text) {
    std::string key;
    GetTerminalKey(key);
    const bool ok = DecryptText(body, key, text);
    platform::SecureWipe(key);
    return ok;
}

} // namespace

void GetTerminalKey(std::string& key) {
    if (!OpenTermReg()->GetTermPass(key)) {
        platform::SecureWipe(key);
        key = FallbackPassword();
    }
}

bool LoadFileLogged(std::string_view path, std::string& text) {
    const auto code = LoadTextFile(path, text);
    if (code == 0) {
        return true;
    }
    Trace("Не удалось загрузить " + Quoted(path) + ". " + platform::SystemErrorText(code));
    return false;
}

bool LoadProtectedFile(std::string_view path, std::string& text) {
    if (!LoadFileLogged(path, text)) {
        return false;
    }
    std::string body;
    if (!StripSignature(text, body)) {
        return true;
    }
    if (OpenWithServerPassword(body, text)) {
        Trace("Файл " + Quoted(path) + " BF зашифрован сервером");
        return true;
    }
    if (OpenWithTerminalKey(body, text)) {
        Trace("Файл " + Quoted(path) + " BF зашифрован терминалом");
        return true;
    }
    Trace("Не удалось расшифровать BF Файл " + Quoted(path));
    return false;
}

} // namespace cryptbf
