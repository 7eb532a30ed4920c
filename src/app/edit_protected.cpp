#include "app/edit_protected.h"

#include "container/protected_file.h"
#include "container/text_files.h"
#include "platform/editor_process.h"
#include "platform/file_io.h"
#include "platform/private_temp.h"
#include "platform/secure_wipe.h"

#include <chrono>
#include <filesystem>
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

// ReadEditedCopy's result when an interruption ended the wait for a held copy: outside the range
// of system error codes.
constexpr std::int32_t InterruptedWhileHeld = -1;

// Reads the editor's copy into edited: 0, a system error code, or InterruptedWhileHeld. A copy
// that another process holds is waited for (said once through copyHeld): an editor may hand the
// file to a process of its own and return while that process is still saving it, and what it
// leaves is the user's work.
std::int32_t ReadEditedCopy(const std::string& copy, std::string& edited,
                            platform::InterruptHold& hold, const CopyHeldNotice& copyHeld) {
    std::int32_t code = LoadTextFile(copy, edited);
    if (platform::HeldByAnotherProcess(code)) {
        copyHeld(copy);
    }
    while (platform::HeldByAnotherProcess(code)) {
        std::this_thread::sleep_for(HeldCopyRetry);
        if (hold.Interrupted()) {
            return InterruptedWhileHeld;
        }
        code = LoadTextFile(copy, edited);
    }
    return code;
}

} // namespace

EditResult EditProtectedFile(std::string_view path, ITermReg& store,
                             const std::optional<std::string>& given,
                             std::string_view editorCommand, const CopyHeldNotice& copyHeld) {
    EditResult result;
    // From here on an interruption waits until the temporary file is gone.
    platform::InterruptHold hold;
    const ProbeResult probe = ProbeProtectedFile(path, store, given);
    result.openedBy = probe.openedBy;
    result.errorCode = probe.errorCode;
    switch (probe.state) {
    case FileState::Unreadable:
        result.status = EditStatus::Unreadable;
        return result;
    case FileState::Plain:
        result.status = EditStatus::NotProtected;
        return result;
    case FileState::NotOpened:
        result.status = EditStatus::NotOpened;
        return result;
    case FileState::Opened:
        break;
    }
    // Known before the user puts work into the text, not after.
    if (const std::int32_t code = platform::CheckReplaceable(path); code != 0) {
        result.status = EditStatus::NotWritable;
        result.errorCode = code;
        return result;
    }

    std::string edited;
    const platform::WipeOnExit wipeEdited(edited);
    platform::PrivateTempFile temp(TempName(path), probe.text);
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
    const std::int32_t code = ReadEditedCopy(temp.Path(), edited, hold, copyHeld);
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
    if (edited == probe.text) {
        result.status = took < QuickestEdit ? EditStatus::ReturnedAtOnce : EditStatus::Unchanged;
        return result;
    }
    if (hold.Interrupted()) {
        result.status = EditStatus::Interrupted;
        return result;
    }
    if (SaveProtectedFile(path, edited, probe.key)) {
        result.status = EditStatus::Sealed;
        return result;
    }
    // The file changed under us since the check (its mode, its folder, a full disk): the user's
    // work stays where the editor left it rather than being wiped unasked.
    result.status = EditStatus::CannotWrite;
    result.keptText = temp.Keep();
    return result;
}

} // namespace cryptbf
