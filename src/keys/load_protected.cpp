// Opening a protected file with the keys the store holds, and logging which one did.
#include "cipher/envelope.h"
#include "container/protected_file.h"
#include "container/text_files.h"
#include "keys/key_choice.h"
#include "keys/key_store.h"
#include "log/logger.h"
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

} // namespace

void GetTerminalKey(std::string& key) {
    auto terminal = TerminalKey(*OpenTermReg(), TerminalAttempt::StoresNew);
    platform::SecureWipe(key);
    key = std::move(terminal.value());
    platform::SecureWipe(*terminal);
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
    std::optional<KeySource> ignored;
    return LoadProtectedFile(path, text, ignored);
}

bool LoadProtectedFile(std::string_view path, std::string& text,
                       std::optional<KeySource>& openedBy) {
    // A key store made for this request, as the terminal attempt may store a terminal password.
    return LoadProtectedFile(path, text, openedBy, *OpenTermReg());
}

bool LoadProtectedFile(std::string_view path, std::string& text, std::optional<KeySource>& openedBy,
                       ITermReg& store) {
    openedBy.reset();
    if (!LoadFileLogged(path, text)) {
        return false;
    }
    std::string body;
    if (!StripSignature(text, body)) {
        return true;
    }
    const platform::WipeOnExit wipeBody(body);
    const auto opened = FindOpeningKey(
        store, FirstAttempt::StoredKeysOnly, std::nullopt, TerminalAttempt::StoresNew,
        [&](std::string_view key) { return EnvelopeOpensWith(body, key); });
    if (opened && DecryptText(body, opened->key, text)) {
        Trace("Файл " + Quoted(path) + std::string(WordsOf(opened->source).openedLine));
        openedBy = opened->source;
        return true;
    }
    Trace("Не удалось расшифровать BF Файл " + Quoted(path));
    return false;
}

} // namespace cryptbf
