/*
 * Builds the lines that tell the user about problems and surprises with a file. NoteText picks the
 * sentence by the note's kind, and only the two error kinds use errorCode. Nothing is printed
 * here, and the lines carry no line end.
 */
#include "cli/NoteText.h"

#include "cli/KeyNames.h"
#include "platform/system_error.h"

namespace cryptbf::cli {

namespace {

// An empty path would leave a gap in the sentence.
std::string Shown(const std::string& path) {
    return path.empty() ? std::string("''") : path;
}

} // namespace

std::string NoteText(const CommandNote& note) {
    switch (note.kind) {
    case NoteKind::CannotRead:
        return "cryptbf: error: cannot read " + Shown(note.path) + ": " +
               platform::SystemErrorText(note.errorCode);
    case NoteKind::CannotWrite:
        return "cryptbf: error: cannot write " + Shown(note.path) + ": " +
               platform::SystemErrorText(note.errorCode);
    // The key is optional: without one the sentence falls back to 'a stored key'.
    case NoteKind::OpenedWithStoredKey:
        return "cryptbf: note: " + note.path + " was opened with " +
               (note.key ? KeyDescription(*note.key) : std::string("a stored key")) +
               ", not with the password";
    case NoteKind::CopiedAsItStands:
        return "cryptbf: warning: " + note.path +
               " has no signature and the password does not open it: its bytes were written out "
               "as they stand";
    }
    // Reached only by a kind outside the cases above, which still gets its path shown.
    return "cryptbf: note: " + note.path;
}

std::string FallbackSealWarning(const std::string& sealed) {
    return "cryptbf: warning: no password given and none stored: sealed under the built-in "
           "fallback password, which every installation knows: " +
           sealed;
}

} // namespace cryptbf::cli
