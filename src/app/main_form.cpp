#include "app/main_form.h"

#include "app/password_text.h"
#include "app/taken_file.h"
#include "container/protected_stream.h"
#include "keys/key_choice.h"
#include "keys/key_probe.h"
#include "keys/key_store.h"
#include "platform/secure_wipe.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace cryptbf {

namespace {

// The pane's lines, in the user's language; each is joined to the path it reports on.
constexpr std::string_view CannotReadText = ". Не удалось прочитать";
constexpr std::string_view CannotWriteText = ". Не удалось записать";
constexpr std::string_view AlreadyEncryptedText = " - уже зашифрован";
constexpr std::string_view NoSignatureText = ". нет сигнатуры шифра";
constexpr std::string_view WrongPasswordText = ". не удалось расшифровать указанным паролем";
constexpr std::string_view OpenedWithStoredKeyText = ". успешно расшифрован";
constexpr std::string_view FileText = "Файл ";
constexpr std::string_view EncryptedAsText = " успешно зашифрован как ";
constexpr std::string_view DecryptedAsText = " успешно расшифрован как ";
constexpr std::string_view NoMachineIdText =
    "Пароль сохранён, но идентификатор компьютера не прочитан (";
constexpr std::string_view SealedUnderFallbackKeyText =
    "): пароль зашифрован встроенным ключом, который известен каждой установке";

std::string Join(std::initializer_list<std::string_view> parts) {
    std::string line;
    for (const std::string_view part : parts) {
        line.append(part);
    }
    return line;
}

// A path that could not be read or written: its line in the pane, then the note that says why.
CommandOutcome NotDone(IMainView& view, NoteKind kind, std::string_view path,
                       std::int32_t errorCode) {
    const std::string_view text = kind == NoteKind::CannotRead ? CannotReadText : CannotWriteText;
    view.AppendOutputLine(Join({path, text}));
    view.ShowNote({kind, std::string(path), errorCode, {}});
    return CommandOutcome::NothingWritten;
}

} // namespace

TfmMain::TfmMain(IMainView& view, std::shared_ptr<ITermReg> store, DecodeRules rules,
                 StoredKeysFrom fallback)
    : m_view(view), m_store(std::move(store)), m_rules(rules), m_fallback(fallback) {}

void TfmMain::FormCreate() {
    std::string stored;
    const platform::WipeOnExit wipeStored(stored);
    m_store->GetServerPass(stored);
    // Stored bytes that are not text in the code page stay out of the box: showing a lossy
    // version would later seal files under it. The empty box still means the stored password.
    std::string shown = PasswordText(stored).value_or(std::string{});
    const platform::WipeOnExit wipeShown(shown);
    m_view.SetBox(Box::edtServerPass, shown);
}

std::string TfmMain::ChoosePassword(PasswordUse use) {
    std::string typed = m_view.ReadBox(Box::edtServerPass);
    const platform::WipeOnExit wipeTyped(typed);
    if (!typed.empty()) {
        return PasswordBytes(typed);
    }
    return use == PasswordUse::Seal ? EmptyBoxSealingKey(*m_store) : EmptyBoxOpeningKey(*m_store);
}

CommandOutcome TfmMain::btnEncodeClick() {
    std::string password = ChoosePassword();
    const platform::WipeOnExit wipePassword(password);
    const std::string protectedPath = m_view.ReadBox(Box::edtTrgFile);
    const std::string sourcePath = m_view.ReadBox(Box::edtSrcFile);
    return EncodeFile(sourcePath, protectedPath, password);
}

CommandOutcome TfmMain::EncodeFile(std::string_view sourcePath, std::string_view protectedPath,
                                   std::string_view password) {
    // Streamed: memory stays flat for files of any size, and the bytes written are those of
    // SaveProtectedFile over the whole text.
    const SealResult sealed = SealFile(sourcePath, protectedPath, password);
    switch (sealed.result) {
    case StreamResult::CannotRead:
        return NotDone(m_view, NoteKind::CannotRead, sourcePath, sealed.errorCode);
    case StreamResult::AlreadyProtected:
        AddOutputLine(Join({sourcePath, AlreadyEncryptedText}));
        return CommandOutcome::NothingWritten;
    case StreamResult::Done:
        AddOutputLine(Join({FileText, sourcePath, EncryptedAsText, protectedPath}));
        return CommandOutcome::FileWritten;
    case StreamResult::WrongKey:
    case StreamResult::CannotWrite:
        break;
    }
    // Said in the pane: a silent failure would look like success to the user.
    return NotDone(m_view, NoteKind::CannotWrite, protectedPath, sealed.errorCode);
}

CommandOutcome TfmMain::btnDecodeClick() {
    std::string password = ChoosePassword(PasswordUse::Open);
    const platform::WipeOnExit wipePassword(password);
    const std::string sourcePath = m_view.ReadBox(Box::edtSrcFile);
    const std::string protectedPath = m_view.ReadBox(Box::edtTrgFile);
    return DecodeFile(protectedPath, sourcePath, password);
}

CommandOutcome TfmMain::DecodeFile(std::string_view protectedPath, std::string_view sourcePath,
                                   std::string_view password) {
    // Judged by its head with the password alone: without the signature the whole text is tried
    // as an envelope (older files may lack it). Nothing is written before.
    KeyRequest request;
    request.given = password;
    request.cutShort = CutShortJudged::KeysTried;
    const ProbeResult judged = JudgeFile(protectedPath, request);
    if (judged.state == FileState::Unreadable) {
        return NotDone(m_view, NoteKind::CannotRead, protectedPath, judged.errorCode);
    }
    // A file cut short opens to its whole blocks: only the window takes that as a whole file.
    if (judged.cutShort && m_rules.cutShort == CutShortFile::Refused) {
        m_view.ShowNote({NoteKind::CutShort, std::string(protectedPath), 0, {}});
        return CommandOutcome::NothingWritten;
    }
    const auto salvaged = [&] {
        if (judged.cutShort && m_rules.cutShort == CutShortFile::Salvaged) {
            m_view.ShowNote({NoteKind::Salvaged, std::string(protectedPath), 0, {}});
        }
    };
    if (!judged.hasSignature) {
        AddOutputLine(Join({protectedPath, NoSignatureText}));
    }
    if (judged.state == FileState::Opened) {
        // Streamed with the password; a file rewritten since it was judged may no longer open.
        const OpenFileResult opened = OpenProtectedFileTo(protectedPath, sourcePath, password);
        switch (opened.result) {
        case StreamResult::Done:
            AddOutputLine(Join({FileText, protectedPath, DecryptedAsText, sourcePath}));
            salvaged();
            return CommandOutcome::FileWritten;
        case StreamResult::CannotWrite:
            return NotDone(m_view, NoteKind::CannotWrite, sourcePath, opened.errorCode);
        case StreamResult::CannotRead:
            return NotDone(m_view, NoteKind::CannotRead, protectedPath, opened.errorCode);
        case StreamResult::WrongKey:
        case StreamResult::AlreadyProtected:
            break;
        }
    }
    AddOutputLine(Join({protectedPath, WrongPasswordText}));

    // The stored keys judge the file afresh; what was read above plays no part.
    const std::shared_ptr<ITermReg> store =
        m_fallback == StoredKeysFrom::HeldStore ? m_store : OpenTermReg();
    const ProbeResult stored = JudgeWithStoredKeys(protectedPath, *store);
    if (stored.state == FileState::Plain && m_rules.plainSource == PlainSource::Refused) {
        m_view.ShowNote({NoteKind::NotProtected, std::string(protectedPath), 0, {}});
        return CommandOutcome::NothingWritten;
    }
    if (stored.state != FileState::Plain && stored.state != FileState::Opened) {
        m_view.ShowNote({NoteKind::NoKeyOpens, std::string(protectedPath), 0, {}});
        return CommandOutcome::NothingWritten;
    }
    // Streamed to the source file: the key found, or the file as it stands without the signature.
    const OpenFileResult written = stored.state == FileState::Opened
                                       ? OpenProtectedFileTo(protectedPath, sourcePath, stored.key)
                                       : CopyFileTo(protectedPath, sourcePath);
    if (written.result != StreamResult::Done && written.result != StreamResult::CannotWrite) {
        // Rewritten or gone since it was judged.
        m_view.ShowNote({NoteKind::NoKeyOpens, std::string(protectedPath), 0, {}});
        return CommandOutcome::NothingWritten;
    }
    AddOutputLine(Join({protectedPath, OpenedWithStoredKeyText}));
    // The line says "decrypted" either way; only the note tells a key from a copy.
    m_view.ShowNote({stored.state == FileState::Opened ? NoteKind::OpenedWithStoredKey
                                                       : NoteKind::CopiedAsItStands,
                     std::string(protectedPath), 0, stored.openedBy});
    if (written.result == StreamResult::CannotWrite) {
        return NotDone(m_view, NoteKind::CannotWrite, sourcePath, written.errorCode);
    }
    salvaged();
    return CommandOutcome::FileWritten;
}

void TfmMain::btnSavePassClick() {
    std::string typed = m_view.ReadBox(Box::edtServerPass);
    const platform::WipeOnExit wipeTyped(typed);
    if (typed.empty()) {
        // A password that was not there is no failure; one that stays is: silence would let the
        // user believe it gone.
        if (auto refusal = m_store->DeleteServerPass()) {
            throw ServerPassNotDeleted(std::move(*refusal));
        }
        return;
    }
    std::string bytes = PasswordBytes(typed);
    const platform::WipeOnExit wipeBytes(bytes);
    m_store->SetServerPass(bytes);
    // Without the machine's identifier the password is sealed under a key every installation
    // knows: stored, but hardly kept.
    if (const auto place = UnreadableMachineIdentifier()) {
        m_view.ShowWarning({NoteKind::StoredWithoutMachineId, *place, 0, {}},
                           Join({NoMachineIdText, *place, SealedUnderFallbackKeyText}));
    }
}

void TfmMain::TakeFile(std::string_view path) {
    const BoxPaths paths = PathsForTakenFile(path);
    m_view.SetBox(Box::edtSrcFile, paths.source);
    m_view.SetBox(Box::edtTrgFile, paths.protectedFile);
}

void TfmMain::AddOutputLine(std::string_view line) {
    m_view.AppendOutputLine(line);
}

CommandOutcome TfmMain::WriteFailed(std::string_view path, std::int32_t errorCode) {
    return NotDone(m_view, NoteKind::CannotWrite, path, errorCode);
}

} // namespace cryptbf
