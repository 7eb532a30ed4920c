#include "cli/note_text.h"

#include "cli/key_names.h"
#include "cli/open_failures.h"
#include "cli/system_reason.h"
#include "cli/translation.h"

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
        return "cryptbf: error: " +
               Format(Tr("cannot read {0}: {1}"), {Shown(note.path), SystemReason(note.errorCode)});
    case NoteKind::CannotWrite:
        return "cryptbf: error: " + Format(Tr("cannot write {0}: {1}"),
                                           {Shown(note.path), SystemReason(note.errorCode)});
    case NoteKind::OpenedWithStoredKey:
        return "cryptbf: note: " +
               Format(Tr("{0} was opened with {1}, not with the password"),
                      {note.path, note.key ? KeyDescription(*note.key) : Tr("a stored key")});
    case NoteKind::NotProtected:
        return "cryptbf: error: " +
               Format(Tr("{0} is not protected (it has no signature) and the password does not "
                         "open it; nothing was written"),
                      {Shown(note.path)}) +
               "\ncryptbf: hint: " + Tr("it is plain text already; copy it if a copy is wanted");
    case NoteKind::NoKeyOpens:
        return "cryptbf: error: " + Format(Tr("no known key opens {0}"), {Shown(note.path)}) +
               "\ncryptbf: hint: " + NoKeyOpensHint();
    case NoteKind::CutShort:
        return "cryptbf: error: " +
               Format(Tr("{0} is damaged: it is cut short (its envelope is not whole blocks); "
                         "nothing was written"),
                      {Shown(note.path)}) +
               "\ncryptbf: hint: " + Tr("--salvage writes what its whole blocks give");
    case NoteKind::Salvaged:
        return "cryptbf: warning: " +
               Format(Tr("{0} is damaged: it is cut short (its envelope is not whole blocks); "
                         "what its whole blocks give was written, and the end of the text is "
                         "missing"),
                      {Shown(note.path)});
    case NoteKind::StoredWithoutMachineId:
        return "cryptbf: warning: " +
               Format(
                   Tr("the server password is stored, but this machine's identifier cannot be "
                      "read ({0}: missing, empty or unreadable): it is sealed under the built-in "
                      "key, which every installation knows, not under this machine's"),
                   {note.path});
    case NoteKind::CopiedAsItStands:
        return "cryptbf: warning: " +
               Format(Tr("{0} has no signature and the password does not open it: its bytes were "
                         "written out as they stand"),
                      {note.path});
    }
    return "cryptbf: note: " + note.path;
}

std::string FallbackSealWarning(const std::string& sealed) {
    return "cryptbf: warning: " +
           Format(Tr("sealed under the built-in fallback password, which every installation "
                     "knows: {0}"),
                  {sealed});
}

} // namespace cryptbf::cli
