#include "keys/rekey.h"

#include "container/changed_meanwhile.h"
#include "container/protected_stream.h"
#include "platform/file_io.h"

namespace cryptbf {

namespace {

// One attempt; nullopt when another writer changed the file between its reading and its writing.
std::optional<RekeyResult> RekeyOnce(std::string_view path, std::string_view newKey,
                                     ITermReg& store, const std::optional<std::string>& oldKey) {
    ProbeResult probe = JudgeProtectedFile(path, store, newKey);
    // The new password did not open it: the old one goes ahead of the stored keys. A file without
    // the signature is judged by its first key alone, so one the new password does not open is
    // judged again by the old password, or without one by what the empty password box means.
    const bool openedByAnother = probe.state == FileState::Opened && probe.key != newKey;
    const bool plainToTheNewKey = probe.state == FileState::Plain;
    if (oldKey && (openedByAnother || plainToTheNewKey || probe.state == FileState::NotOpened)) {
        probe = JudgeProtectedFile(path, store, std::string_view(*oldKey));
    } else if (plainToTheNewKey) {
        probe = JudgeProtectedFile(path, store, std::nullopt);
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
    if (resealed.result == StreamResult::WrongKey || ChangedMeanwhile(resealed.errorCode)) {
        return std::nullopt; // rewritten since it was judged, or while it was read
    }
    result.errorCode = resealed.errorCode;
    switch (resealed.result) {
    case StreamResult::Done:
        result.status = RekeyStatus::Resealed;
        break;
    case StreamResult::CannotRead:
        result.status = RekeyStatus::Unreadable;
        break;
    case StreamResult::WrongKey:
    case StreamResult::AlreadyProtected:
    case StreamResult::CannotWrite:
        result.status = RekeyStatus::CannotWrite;
        break;
    }
    return result;
}

} // namespace

RekeyResult RekeyProtectedFile(std::string_view path, std::string_view newKey, ITermReg& store,
                               const std::optional<std::string>& oldKey) {
    // Another writer's change between the reading and the writing is never undone: the file is
    // judged and sealed again as that writer left it.
    for (ChangeRetry retry;;) {
        if (auto result = RekeyOnce(path, newKey, store, oldKey)) {
            return *result;
        }
        if (!retry.Again()) {
            RekeyResult result;
            result.status = RekeyStatus::CannotWrite;
            result.errorCode = platform::FileChangedSinceRead;
            return result;
        }
    }
}

} // namespace cryptbf
