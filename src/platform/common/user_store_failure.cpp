// The English words of a failure to open the user's store, as the window and the library have
// always shown them.
#include "platform/registry.h"
#include "platform/system_error.h"

namespace cryptbf::platform {
namespace {

std::string ErrorText(const std::error_code& error) {
    if (error.category() == std::system_category()) {
        return SystemErrorTextInEnglish(static_cast<std::int32_t>(error.value()));
    }
    return error.message();
}

} // namespace

std::string UserStoreFailureInEnglish(const UserStoreFailure& failure) {
    switch (failure.problem) {
    case UserStoreProblem::Unexplained:
        return {};
    case UserStoreProblem::NoHomeFolder:
        return "no home folder to keep it in: set HOME or XDG_CONFIG_HOME";
    case UserStoreProblem::FolderNotMade:
        return "cannot create the folder " + failure.folder + ": " + ErrorText(failure.error);
    case UserStoreProblem::FolderUnreachable:
        return "cannot reach the folder " + failure.folder + ": " + ErrorText(failure.error);
    case UserStoreProblem::NotAFolder:
        return failure.folder.empty() ? "its folder is a file"
                                      : failure.folder + " is not a folder";
    case UserStoreProblem::FolderBlocked:
        return "its folder cannot be made (a file is in the way)";
    case UserStoreProblem::FolderInTheWay:
        return "a folder is in the way";
    case UserStoreProblem::NotARegularFile:
        return "not a regular file";
    case UserStoreProblem::NotOwnerOnly:
        return "cannot make it owner-only: " + ErrorText(failure.error);
    case UserStoreProblem::OwnedByAnotherUser:
        return (failure.folder.empty() ? std::string("it") : failure.folder) +
               " belongs to another user; it is left as it is";
    case UserStoreProblem::IsALink:
        return (failure.folder.empty() ? std::string("it") : failure.folder) +
               " is a symbolic link, which is not followed";
    case UserStoreProblem::SystemRefused:
        return ErrorText(failure.error);
    case UserStoreProblem::DatabaseNotADatabase:
    case UserStoreProblem::DatabaseDamaged:
    case UserStoreProblem::DatabaseBusy:
    case UserStoreProblem::DatabaseReadOnly:
    case UserStoreProblem::DatabaseCannotOpen:
    case UserStoreProblem::DatabaseFull:
    case UserStoreProblem::DatabaseIoError:
    case UserStoreProblem::DatabaseOther:
        return failure.databaseText;
    }
    return {};
}

} // namespace cryptbf::platform
