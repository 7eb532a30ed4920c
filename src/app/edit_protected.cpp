#include "app/edit_protected.h"

#include "container/changed_meanwhile.h"
#include "container/protected_stream.h"
#include "container/replacing_sink.h"
#include "container/text_collector.h"
#include "platform/editor_process.h"
#include "platform/file_io.h"
#include "platform/file_stream.h"
#include "platform/private_temp.h"
#include "platform/secure_wipe.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <span>
#include <thread>

namespace cryptbf {

namespace {

// An editor that opens a window and returns at once (its real work going on in a process of its
// own) comes back in well under this; a person needs longer to change anything.
constexpr auto QuickestEdit = std::chrono::seconds(1);

// How often a copy that another process holds is tried again (and an interruption looked for).
constexpr auto HeldCopyRetry = std::chrono::milliseconds(200);

// The protected file's name with .Key turned into .ini, so that the editor shows the text as
// what it is.
std::string TempName(std::string_view path) {
    const std::u8string utf8(path.begin(), path.end());
    std::filesystem::path name = std::filesystem::path(utf8).filename();
    std::u8string extension = name.extension().u8string();
    for (auto& c : extension) {
        c = c >= u8'A' && c <= u8'Z' ? static_cast<char8_t>(c - u8'A' + u8'a') : c;
    }
    if (extension == u8".key") {
        name.replace_extension(".ini");
    }
    const std::u8string text = name.u8string();
    return text.empty() ? std::string("protected.ini") : std::string(text.begin(), text.end());
}

bool IsRegularFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::symlink_status(
               std::filesystem::path(std::u8string(path.begin(), path.end())), error)
               .type() == std::filesystem::file_type::regular;
}

// CompareEditedCopy's result when an interruption ended the wait for a held copy: outside the
// range of system error codes.
constexpr std::int32_t InterruptedWhileHeld = -1;

// The text deciphered once more, compared piece by piece with the editor's copy as it comes.
class CopyComparison final : public TextSink {
public:
    explicit CopyComparison(platform::FileReader& copy) : m_copy(copy) {}
    ~CopyComparison() override { platform::SecureWipe(m_piece); }
    CopyComparison(const CopyComparison&) = delete;
    CopyComparison& operator=(const CopyComparison&) = delete;

    bool Write(std::span<const std::byte> text) override {
        m_piece.resize(text.size());
        std::size_t got = 0;
        m_code = m_copy.Read(std::as_writable_bytes(std::span(m_piece)), got);
        m_differs = m_code == 0 &&
                    (got != text.size() || !std::equal(text.begin(), text.end(),
                                                       std::as_bytes(std::span(m_piece)).begin()));
        return m_code == 0 && !m_differs;
    }

    // After the whole text: the copy has nothing more.
    void Finish() {
        std::array<std::byte, 1> more{};
        std::size_t got = 0;
        m_code = m_copy.Read(more, got);
        m_differs = m_code == 0 && got != 0;
    }

    std::int32_t Code() const { return m_code; }
    bool Differs() const { return m_differs; }

private:
    platform::FileReader& m_copy;
    std::string m_piece;
    std::int32_t m_code = 0;
    bool m_differs = false;
};

// Opens the editor's copy for reading: 0, a system error code, or InterruptedWhileHeld. A copy
// that another process holds is waited for (said once through copyHeld): an editor may hand the
// file to a process of its own and return while that process is still saving it, and what it
// leaves is the user's work.
std::int32_t OpenEditedCopy(const std::string& copy, platform::FileReader& reader,
                            platform::InterruptHold& hold, const CopyHeldNotice& copyHeld) {
    std::int32_t code = reader.Open(copy);
    if (platform::HeldByAnotherProcess(code)) {
        copyHeld(copy);
    }
    while (platform::HeldByAnotherProcess(code)) {
        std::this_thread::sleep_for(HeldCopyRetry);
        if (hold.Interrupted()) {
            return InterruptedWhileHeld;
        }
        code = reader.Open(copy);
    }
    return code;
}

// Whether the editor changed the copy: it is compared piece by piece with the text as it was
// opened (base, kept beside it), so neither text is ever whole in memory. 0 or a system error
// code of the copy; InterruptedWhileHeld; changed is set when it differs (or base cannot be read).
std::int32_t CompareEditedCopy(const std::string& base, const std::string& copy,
                               platform::InterruptHold& hold, const CopyHeldNotice& copyHeld,
                               bool& changed) {
    if (!IsRegularFile(copy)) {
        // An editor that left a FIFO or a device there: opening it would wait for good.
        return platform::NotAFileToRead;
    }
    platform::FileReader reader;
    if (const std::int32_t code = OpenEditedCopy(copy, reader, hold, copyHeld); code != 0) {
        return code;
    }
    CopyComparison comparison(reader);
    const OpenFileResult original = CopyFileInto(base, comparison);
    if (original.result == StreamResult::Done) {
        comparison.Finish();
    }
    if (comparison.Code() != 0) {
        return comparison.Code();
    }
    changed = comparison.Differs() || original.result != StreamResult::Done;
    return 0;
}

// The file judged by its first block, so that its text is never whole in memory; nullopt when
// it opens and can be written back, else the status to end with.
std::optional<EditStatus> JudgeForEdit(std::string_view path, const ProbeResult& probe,
                                       EditResult& result) {
    result.openedBy = probe.openedBy;
    result.errorCode = probe.errorCode;
    switch (probe.state) {
    case FileState::Unreadable:
        return EditStatus::Unreadable;
    case FileState::Plain:
        return EditStatus::NotProtected;
    case FileState::NotOpened:
        return EditStatus::NotOpened;
    case FileState::CutShort:
        return EditStatus::CutShort;
    case FileState::Opened:
        break;
    }
    // Known before the user puts work into the text, not after.
    if (const std::int32_t code = platform::CheckReplaceable(path); code != 0) {
        result.errorCode = code;
        return EditStatus::NotWritable;
    }
    return std::nullopt;
}

// The plain copy for the editor, deciphered piece by piece straight into the private file;
// nullopt when it is written, else the status to end with.
std::optional<EditStatus> WritePlainCopy(std::string_view path, std::string_view key,
                                         const std::string& copy, EditResult& result,
                                         platform::FileVersion& version) {
    const OpenFileResult copied = OpenProtectedFileTo(path, copy, key);
    version = copied.version;
    switch (copied.result) {
    case StreamResult::Done:
        return std::nullopt;
    case StreamResult::WrongKey: // rewritten since it was judged
        return EditStatus::NotOpened;
    case StreamResult::CannotRead:
        result.errorCode = copied.errorCode;
        return EditStatus::Unreadable;
    case StreamResult::CannotWrite:
    case StreamResult::AlreadyProtected:
        break;
    }
    result.errorCode = copied.errorCode;
    result.copy = copy;
    return EditStatus::CopyNotWritten;
}

// The editor's changed copy sealed back in pieces, while the file is still the version opened:
// whatever the edited text begins with, it is the user's. nullopt when the file changed meanwhile.
std::optional<EditStatus> SealEditedCopy(std::string_view path, std::string_view key,
                                         platform::PrivateTempFile& temp,
                                         const platform::FileVersion& version, EditResult& result) {
    const SealResult sealed = SealFile(temp.Path(), path, key, SignedSource::Seal, version);
    if (sealed.result == StreamResult::CannotWrite && ChangedMeanwhile(sealed.errorCode)) {
        return std::nullopt;
    }
    switch (sealed.result) {
    case StreamResult::Done:
        return EditStatus::Sealed;
    case StreamResult::CannotRead:
        result.errorCode = sealed.errorCode;
        result.copy = temp.Path();
        return EditStatus::CopyUnreadable;
    case StreamResult::CannotWrite:
    case StreamResult::WrongKey:
    case StreamResult::AlreadyProtected:
        break;
    }
    // The file changed under us since the check (its mode, its folder, a full disk): the user's
    // work stays where the editor left it rather than being wiped unasked.
    result.keptText = temp.Keep();
    return EditStatus::CannotWrite;
}

// The plain copy as it was opened, kept beside the editor's until the end: what a merge needs
// when the file changes while the editor is open. 0 or a system error code.
std::int32_t CopyPlainFile(const std::string& from, const std::string& to) {
    platform::ReplacingWriter target;
    if (const std::int32_t code = target.Open(to); code != 0) {
        return code;
    }
    ReplacingSink sink(target);
    const OpenFileResult copied = CopyFileInto(from, sink);
    if (copied.result != StreamResult::Done) {
        return copied.errorCode != 0 ? copied.errorCode : platform::NotAFileToRead;
    }
    return target.Commit();
}

// The whole text, wiped when dropped.
class HeldText final {
public:
    ~HeldText() { platform::SecureWipe(m_text); }
    std::string& Text() { return m_text; }

private:
    std::string m_text;
};

// What the merge of the user's changes into the file as it is now came to. The file is opened
// with the keys known here, and the merged text sealed under the one that opens it, while it is
// still the version merged into; once more when it changed again meanwhile.
EditStatus MergeIntoCurrent(std::string_view path, ITermReg& store,
                            const std::optional<std::string>& given,
                            platform::PrivateTempFile& temp, const std::string& base,
                            EditResult& result) {
    for (ChangeRetry retry;;) {
        const ProbeResult probe = JudgeProtectedFile(path, store, given);
        if (probe.state != FileState::Opened) {
            result.errorCode = probe.errorCode;
            result.keptText = temp.Keep();
            return EditStatus::ChangedUnopened;
        }
        HeldText theirs;
        TextCollector collector(theirs.Text());
        const OpenFileResult opened = OpenProtectedFileInto(path, probe.key, collector);
        if (opened.result == StreamResult::Done) {
            HeldText baseText;
            HeldText ours;
            std::int32_t code = platform::ReadWholeFile(base, baseText.Text());
            if (code == 0) {
                code = platform::ReadWholeFile(temp.Path(), ours.Text());
            }
            if (code != 0) {
                result.errorCode = code;
                result.copy = temp.Path();
                return EditStatus::CopyUnreadable;
            }
            ini::MergeResult merged =
                ini::MergeIniTexts(baseText.Text(), ours.Text(), theirs.Text());
            if (!merged.conflicts.empty()) {
                result.conflicts = std::move(merged.conflicts);
                result.keptText = temp.Keep();
                return EditStatus::MergeConflict;
            }
            const platform::PrivateTempFile mergedCopy(TempName(path), merged.text);
            const SealResult sealed =
                SealFile(mergedCopy.Path(), path, probe.key, SignedSource::Seal, opened.version);
            if (sealed.result == StreamResult::Done) {
                result.openedBy = probe.openedBy;
                return EditStatus::Merged;
            }
            if (!ChangedMeanwhile(sealed.errorCode)) {
                result.keptText = temp.Keep();
                return EditStatus::CannotWrite;
            }
        } else if (opened.result != StreamResult::WrongKey && !ChangedMeanwhile(opened.errorCode)) {
            result.errorCode = opened.errorCode;
            result.keptText = temp.Keep();
            return EditStatus::ChangedUnopened;
        }
        if (!retry.Again()) {
            result.keptText = temp.Keep();
            return EditStatus::CannotWrite;
        }
    }
}

// Edit reads the file more than once and rewrites it in place, which a pipe or a device cannot
// take; and opening a FIFO waits for a writer, which with interruptions held would be for good.
bool NamesAStream(std::string_view path) {
    std::error_code error;
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    const auto type = std::filesystem::status(file, error).type();
    using std::filesystem::file_type;
    return type == file_type::fifo || type == file_type::character || type == file_type::block ||
           type == file_type::socket;
}

} // namespace

EditResult EditProtectedFile(std::string_view path, ITermReg& store,
                             const std::optional<std::string>& given,
                             std::string_view editorCommand, const CopyHeldNotice& copyHeld) {
    EditResult result;
    if (NamesAStream(path)) {
        result.errorCode = platform::NotAFileToRead;
        return result; // Unreadable
    }
    // Before the hold: what this sweep meets must never keep an interruption from ending edit.
    platform::SweepAbandonedCopies();
    // From here on an interruption waits until the temporary file is gone.
    platform::InterruptHold hold;
    const ProbeResult probe = JudgeProtectedFile(path, store, given);
    if (const auto status = JudgeForEdit(path, probe, result)) {
        result.status = *status;
        return result;
    }
    platform::PrivateTempFile temp(TempName(path), {});
    platform::FileVersion version;
    if (const auto status = WritePlainCopy(path, probe.key, temp.Path(), result, version)) {
        result.status = *status;
        return result;
    }
    const platform::PrivateTempFile base("base.ini", {});
    if (const std::int32_t code = CopyPlainFile(temp.Path(), base.Path()); code != 0) {
        result.status = EditStatus::CopyNotWritten;
        result.errorCode = code;
        result.copy = base.Path();
        return result;
    }
    const auto started = std::chrono::steady_clock::now();
    const platform::EditorRun run = platform::RunEditor(hold, editorCommand, temp.Path());
    const auto took = std::chrono::steady_clock::now() - started;
    result.editorExit = run.exitCode;
    if (run.end == platform::EditorEnd::Interrupted) {
        result.status = EditStatus::Interrupted;
        return result;
    }
    if (run.end == platform::EditorEnd::NotStarted) {
        result.status = EditStatus::EditorNotStarted;
        return result;
    }
    if (run.exitCode != 0) {
        result.status = EditStatus::EditorFailed;
        return result;
    }
    bool changed = false;
    const std::int32_t code = CompareEditedCopy(base.Path(), temp.Path(), hold, copyHeld, changed);
    if (code == InterruptedWhileHeld) {
        result.status = EditStatus::HeldCopyKept;
        result.keptText = temp.Keep();
        return result;
    }
    if (code != 0) {
        result.status = EditStatus::CopyUnreadable;
        result.errorCode = code;
        result.copy = temp.Path();
        return result;
    }
    if (!changed) {
        result.status = took < QuickestEdit ? EditStatus::ReturnedAtOnce : EditStatus::Unchanged;
        return result;
    }
    if (hold.Interrupted()) {
        result.status = EditStatus::Interrupted;
        return result;
    }
    const auto sealed = SealEditedCopy(path, probe.key, temp, version, result);
    result.status =
        sealed ? *sealed : MergeIntoCurrent(path, store, given, temp, base.Path(), result);
    return result;
}

} // namespace cryptbf
