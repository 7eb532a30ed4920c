// The words of a failure to open the user's store: one row per problem, in the order of
// UserStoreProblem, for every front end (see platform/reason_words.h).
#include "platform/reason_words.h"
#include "platform/registry.h"

#include <array>
#include <cstddef>

namespace cryptbf::platform {
namespace {

enum class Said : std::uint8_t {
    Nothing,     // the platform told no reason
    Words,       // the row's words: {0} the folder, {1} the system's reason
    WordsOfWhy,  // the row's words: {0} the system's reason
    SystemError, // the system's reason alone
    Database,    // the database's refusal (the row's words: the usual one's, if it is one)
};

struct ProblemWords {
    UserStoreProblem problem;
    Said said;
    std::string_view words;
    // Where the failure names a folder (or the store's file), and the words differ then.
    std::string_view wordsNamingIt;
};

using enum UserStoreProblem;

constexpr ProblemWords Rows[] = {
    {Unexplained, Said::Nothing, {}, {}},
    {NoHomeFolder,
     Said::Words,
     CatalogText("no home folder to keep it in: set HOME or XDG_CONFIG_HOME"),
     {}},
    {FolderNotMade, Said::Words, CatalogText("cannot create the folder {0}: {1}"), {}},
    {FolderUnreachable, Said::Words, CatalogText("cannot reach the folder {0}: {1}"), {}},
    {NotAFolder, Said::Words, CatalogText("its folder is a file"),
     CatalogText("{0} is not a folder")},
    {FolderBlocked,
     Said::Words,
     CatalogText("its folder cannot be made (a file is in the way)"),
     {}},
    {FolderInTheWay, Said::Words, CatalogText("a folder is in the way"), {}},
    {NotARegularFile, Said::Words, CatalogText("not a regular file"), {}},
    {NotOwnerOnly, Said::WordsOfWhy, CatalogText("cannot make it owner-only: {0}"), {}},
    {OwnedByAnotherUser, Said::Words,
     CatalogText("it belongs to another user; it is left as it is"),
     CatalogText("{0} belongs to another user; it is left as it is")},
    {IsALink, Said::Words, CatalogText("it is a symbolic link, which is not followed"),
     CatalogText("{0} is a symbolic link, which is not followed")},
    {SystemRefused, Said::SystemError, {}, {}},
    // The database's own English words for its usual refusals.
    {DatabaseNotADatabase, Said::Database, CatalogText("file is not a database"), {}},
    {DatabaseDamaged, Said::Database, CatalogText("database disk image is malformed"), {}},
    {DatabaseBusy, Said::Database, CatalogText("database is locked"), {}},
    {DatabaseReadOnly, Said::Database, CatalogText("attempt to write a readonly database"), {}},
    {DatabaseCannotOpen, Said::Database, CatalogText("unable to open database file"), {}},
    {DatabaseFull, Said::Database, CatalogText("database or disk is full"), {}},
    {DatabaseIoError, Said::Database, CatalogText("disk I/O error"), {}},
    {DatabaseOther, Said::Database, {}, {}},
};

constexpr bool OneRowPerProblemInOrder() {
    for (std::size_t i = 0; i < std::size(Rows); ++i) {
        if (static_cast<std::size_t>(Rows[i].problem) != i) {
            return false;
        }
    }
    return std::size(Rows) == static_cast<std::size_t>(DatabaseOther) + 1;
}
static_assert(OneRowPerProblemInOrder());

} // namespace

std::string WordUserStoreFailure(const UserStoreFailure& failure, const ReasonWording& wording) {
    const auto index = static_cast<std::size_t>(failure.problem);
    if (index >= std::size(Rows)) {
        return {};
    }
    const ProblemWords& row = Rows[index];
    switch (row.said) {
    case Said::Nothing:
        return {};
    case Said::SystemError:
        return wording.SystemError(failure.error);
    case Said::Database:
        return wording.DatabaseRefusal(row.words, failure.databaseText);
    case Said::WordsOfWhy:
        return FillPattern(wording.Text(row.words), {wording.SystemError(failure.error)});
    case Said::Words:
        break;
    }
    const std::string_view english =
        !failure.folder.empty() && !row.wordsNamingIt.empty() ? row.wordsNamingIt : row.words;
    // The system's reason only where the words name it (a failure without one has no error).
    const std::string why =
        english.find("{1}") != std::string_view::npos ? wording.SystemError(failure.error) : "";
    return FillPattern(wording.Text(english), {failure.folder, why});
}

std::string UserStoreFailureInEnglish(const UserStoreFailure& failure) {
    return WordUserStoreFailure(failure, InEnglish());
}

} // namespace cryptbf::platform
