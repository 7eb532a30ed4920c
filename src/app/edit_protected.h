// Editing a protected file in the user's editor: the plain text goes to a private temporary file,
// the editor runs on it, and changed text is sealed again under the key that opened the file.
#pragma once

#include "ini/ini_merge.h"
#include "keys/key_probe.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cryptbf {

enum class EditStatus {
    Sealed,           // the changed text is sealed under the key that opened the file
    Merged,           // the file changed while the editor was open: the user's changes are merged
                      // into it and sealed under the key that opens it now (openedBy)
    MergeConflict,    // the file changed while the editor was open, and the user's changes
                      // conflict with those (conflicts): nothing is sealed, and the edited text
                      // is kept at keptText for the user
    ChangedUnopened,  // the file changed while the editor was open into one that no key known
                      // here opens (or none is there, errorCode says why): nothing is sealed,
                      // and the edited text is kept at keptText for the user
    Unchanged,        // the editor changed nothing: the file is untouched
    ReturnedAtOnce,   // no change, and the editor came back too quickly to have been used
    EditorFailed,     // the editor ended with a failure status: the file is untouched
    EditorNotStarted, // the editor could not be run
    Interrupted,      // stopped by an interruption: the file is untouched
    Unreadable,       // errorCode says why
    CopyNotWritten,   // the plain copy for the editor could not be written (errorCode says why,
                      // copy where): no editor ran, the file is untouched
    CopyUnreadable,   // the editor's copy could not be read back (errorCode says why, copy where)
    HeldCopyKept,     // interrupted while another process still held the editor's copy: the
                      // file is untouched and the copy is kept at keptText for the user
    NotProtected,     // no signature: nothing to open (encrypt seals plain files)
    NotOpened,        // no known key opens it
    CutShort,         // damaged: its envelope is not whole blocks (the file was cut short)
    NotWritable,      // the file could not be written back (errorCode says why): no editor ran
    CannotWrite,      // the changed text could not be written; the file keeps its content, and
                      // the changed text is kept at keptText for the user
};

struct EditResult {
    EditStatus status = EditStatus::Unreadable;
    std::optional<KeySource> openedBy;
    std::int32_t errorCode = 0;
    int editorExit = 0;
    std::string keptText; // CannotWrite, HeldCopyKept, MergeConflict, ChangedUnopened: the file
                          // holding the edited text, which the user removes
    std::string copy;     // CopyUnreadable, CopyNotWritten: the editor's copy
    std::vector<ini::MergeConflict> conflicts; // MergeConflict
};

// Told once when the editor has returned but another process (one the editor started) still
// holds the copy so that it cannot be read: the edit waits until it is let go or an interruption
// comes. copy: its path (UTF-8).
using CopyHeldNotice = std::function<void(const std::string& copy)>;

// The file is opened with the key-choice rule's keys on store (given: the cipher bytes of the
// given password, nullopt for none). editorCommand: a command line as in $EDITOR. The editor runs
// only on a file that can be written back. The temporary file is overwritten and removed on every
// path, interruptions included, except two: the changed text that could not be written, and a
// copy still held by another process when an interruption ends the wait for it, are kept for the
// user. The file is sealed only while it is still the version that was opened: when it changed
// while the editor was open (a rekey, a set, another edit), the user's changes are merged into it
// as it is now (an INI merge of what was opened, the edited copy and the file now) and sealed under
// the key that opens it now; on a conflict nothing is sealed and the copy is kept. Throws
// StoreUnusable (keys/key_choice.h).
EditResult EditProtectedFile(std::string_view path, ITermReg& store,
                             const std::optional<std::string>& given,
                             std::string_view editorCommand, const CopyHeldNotice& copyHeld);

} // namespace cryptbf
