// Opening a protected file with the keys the store holds, and logging which one did.
#include "container/protected_stream.h"
#include "container/text_collector.h"
#include "container/text_files.h"
#include "keys/key_choice.h"
#include "keys/key_probe.h"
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

void TraceUnreadable(std::string_view path, std::int32_t code) {
    Trace("Не удалось загрузить " + Quoted(path) + ". " + platform::SystemErrorText(code));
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
    TraceUnreadable(path, code);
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

ProbeResult JudgeWithStoredKeys(std::string_view path, ITermReg& store) {
    KeyRequest request;
    request.store = &store;
    request.first = FirstAttempt::StoredKeysOnly;
    request.terminal = TerminalAttempt::StoresNew;
    request.cutShort = CutShortJudged::KeysTried;
    ProbeResult judged = JudgeFile(path, request);
    switch (judged.state) {
    case FileState::Unreadable:
        TraceUnreadable(path, judged.errorCode);
        break;
    case FileState::Opened:
        Trace("Файл " + Quoted(path) + std::string(WordsOf(*judged.openedBy).openedLine));
        break;
    case FileState::NotOpened:
    case FileState::CutShort:
        Trace("Не удалось расшифровать BF Файл " + Quoted(path));
        break;
    case FileState::Plain:
        break;
    }
    return judged;
}

bool LoadProtectedFile(std::string_view path, std::string& text, std::optional<KeySource>& openedBy,
                       ITermReg& store) {
    openedBy.reset();
    const ProbeResult judged = JudgeWithStoredKeys(path, store);
    if (judged.state == FileState::Plain) {
        return LoadFileLogged(path, text);
    }
    if (judged.state != FileState::Opened) {
        return false;
    }
    platform::SecureWipe(text);
    TextCollector collected(text);
    if (OpenProtectedFileInto(path, judged.key, collected).result != StreamResult::Done) {
        platform::SecureWipe(text);
        return false;
    }
    openedBy = judged.openedBy;
    return true;
}

} // namespace cryptbf
