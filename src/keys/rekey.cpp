#include "keys/rekey.h"

#include "container/protected_stream.h"

namespace cryptbf {

RekeyResult RekeyProtectedFile(std::string_view path, std::string_view newKey, ITermReg& store,
                               const std::optional<std::string>& oldKey) {
    ProbeResult probe = JudgeProtectedFile(path, store, newKey);
    // The new password did not open it: the old one goes ahead of the stored keys.
    const bool openedByAnother = probe.state == FileState::Opened && probe.key != newKey;
    if (oldKey && (openedByAnother || probe.state == FileState::NotOpened)) {
        probe = JudgeProtectedFile(path, store, std::string_view(*oldKey));
    }
    RekeyResult result;
    result.openedBy = probe.openedBy;
    result.errorCode = probe.errorCode;
    switch (probe.state) {
    case FileState::Unreadable:
        result.status = RekeyStatus::Unreadable;
        return result;
    case FileState::Plain:
        result.status = RekeyStatus::NotProtected;
        return result;
    case FileState::NotOpened:
        result.status = RekeyStatus::NotOpened;
        return result;
    case FileState::CutShort:
        result.status = RekeyStatus::CutShort;
        return result;
    case FileState::Opened:
        break;
    }
    // Opened under the new password: a signature-less envelope still gets its signature. Told by
    // the key itself: an old password given among the known keys is a given password too.
    if (probe.key == newKey && probe.hasSignature) {
        result.status = RekeyStatus::AlreadyNew;
        return result;
    }
    // Block by block: the text is never whole in memory.
    const OpenFileResult resealed = ResealProtectedFile(path, probe.key, newKey);
    result.errorCode = resealed.errorCode;
    switch (resealed.result) {
    case StreamResult::Done:
        result.status = RekeyStatus::Resealed;
        break;
    case StreamResult::CannotRead:
        result.status = RekeyStatus::Unreadable;
        break;
    case StreamResult::WrongKey: // rewritten since it was judged
        result.status = RekeyStatus::NotOpened;
        result.openedBy.reset();
        break;
    case StreamResult::AlreadyProtected:
    case StreamResult::CannotWrite:
        result.status = RekeyStatus::CannotWrite;
        break;
    }
    return result;
}

} // namespace cryptbf
