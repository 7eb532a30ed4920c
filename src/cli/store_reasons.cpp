#include "cli/store_reasons.h"

#include "cli/system_reason.h"
#include "cli/translation.h"

namespace cryptbf::cli {
namespace {

// The database's usual refusals in the catalog's words (the English ones are the database's
// own); any other in the database's own words.
std::string DatabaseReason(const platform::UserStoreFailure& failure) {
    using platform::UserStoreProblem;
    switch (failure.problem) {
    case UserStoreProblem::DatabaseNotADatabase:
        return Tr("file is not a database");
    case UserStoreProblem::DatabaseDamaged:
        return Tr("database disk image is malformed");
    case UserStoreProblem::DatabaseBusy:
        return Tr("database is locked");
    case UserStoreProblem::DatabaseReadOnly:
        return Tr("attempt to write a readonly database");
    case UserStoreProblem::DatabaseCannotOpen:
        return Tr("unable to open database file");
    case UserStoreProblem::DatabaseFull:
        return Tr("database or disk is full");
    case UserStoreProblem::DatabaseIoError:
        return Tr("disk I/O error");
    default:
        return failure.databaseText;
    }
}

// Why the store could not be opened; empty when the platform told no reason.
std::string FailureReason(const platform::UserStoreFailure& failure) {
    using platform::UserStoreProblem;
    switch (failure.problem) {
    case UserStoreProblem::Unexplained:
        return {};
    case UserStoreProblem::NoHomeFolder:
        return Tr("no home folder to keep it in: set HOME or XDG_CONFIG_HOME");
    case UserStoreProblem::FolderNotMade:
        return Format(Tr("cannot create the folder {0}: {1}"),
                      {failure.folder, SystemReason(failure.error)});
    case UserStoreProblem::FolderUnreachable:
        return Format(Tr("cannot reach the folder {0}: {1}"),
                      {failure.folder, SystemReason(failure.error)});
    case UserStoreProblem::NotAFolder:
        return failure.folder.empty() ? Tr("its folder is a file")
                                      : Format(Tr("{0} is not a folder"), {failure.folder});
    case UserStoreProblem::FolderBlocked:
        return Tr("its folder cannot be made (a file is in the way)");
    case UserStoreProblem::FolderInTheWay:
        return Tr("a folder is in the way");
    case UserStoreProblem::NotARegularFile:
        return Tr("not a regular file");
    case UserStoreProblem::NotOwnerOnly:
        return Format(Tr("cannot make it owner-only: {0}"), {SystemReason(failure.error)});
    case UserStoreProblem::OwnedByAnotherUser:
        return failure.folder.empty()
                   ? Tr("it belongs to another user; it is left as it is")
                   : Format(Tr("{0} belongs to another user; it is left as it is"),
                            {failure.folder});
    case UserStoreProblem::IsALink:
        return failure.folder.empty()
                   ? Tr("it is a symbolic link, which is not followed")
                   : Format(Tr("{0} is a symbolic link, which is not followed"), {failure.folder});
    case UserStoreProblem::SystemRefused:
        return SystemReason(failure.error);
    default:
        return DatabaseReason(failure);
    }
}

std::string RoleText(StoredRole role) {
    return role == StoredRole::ServerPassword ? Tr("the stored server password")
                                              : Tr("the stored terminal password");
}

std::string NotOpenableDetail(StoreProblem problem) {
    switch (problem) {
    case StoreProblem::StoredAsText:
        return Tr("it is stored as text or a number, not as sealed bytes");
    case StoreProblem::NotWholeBlocks:
        return Tr("it is damaged (not a whole number of cipher blocks)");
    case StoreProblem::NoMachineId:
        return Tr("this machine's identifier cannot be read, and the value was not sealed under "
                  "the fallback key");
    case StoreProblem::SealedWithoutMachineId:
        return Tr("it was sealed while this machine's identifier could not be read");
    default:
        return Tr("it was sealed under another machine identifier (another, cloned or re-imaged "
                  "machine, or a moved profile), or it is damaged");
    }
}

} // namespace

std::string StoreReasonText(const StoreReason& reason) {
    switch (reason.problem) {
    case StoreProblem::None:
        return {};
    case StoreProblem::StoreNotOpened:
        return StoreFailureText(reason.storeFailure, Tr("cannot be used"));
    case StoreProblem::ValueUnreadable:
        return Format(Tr("{0} cannot be read"), {RoleText(reason.role)});
    default:
        return Format(Tr("{0} does not open on this machine: {1}"),
                      {RoleText(reason.role), NotOpenableDetail(reason.problem)});
    }
}

std::string StoreFailureText(const platform::UserStoreFailure& failure, std::string_view what) {
    std::string text = failure.store.empty()
                           ? Format(Tr("the key store {1}"), {{}, what})
                           : Format(Tr("the key store {0} {1}"), {failure.store, what});
    if (const auto why = FailureReason(failure); !why.empty()) {
        text += ": " + why;
    }
    return text;
}

} // namespace cryptbf::cli
