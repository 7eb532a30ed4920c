// The words of why a stored password cannot be had, or the store cannot be used or changed: one
// row per problem, in the order of StoreProblem, for every front end (platform/reason_words.h).
#include "keys/key_store.h"
#include "keys/registry_key_store.h"
#include "platform/reason_words.h"

#include <array>
#include <cstddef>

namespace cryptbf {
namespace {

using platform::CatalogText;

enum class Said : std::uint8_t {
    Nothing,
    StoreFailure,   // the store's failure, with the words of what cannot be done with it
    RoleWords,      // the row's words, {0} the stored password's name
    NotOpenableWhy, // NotOpenable's words, {0} the stored password's name, {1} the row's words
};

struct ProblemWords {
    StoreProblem problem;
    Said said;
    std::string_view words;
};

constexpr std::string_view NotOpenable = CatalogText("{0} does not open on this machine: {1}");

using enum StoreProblem;

constexpr ProblemWords Rows[] = {
    {None, Said::Nothing, {}},
    {StoreNotOpened, Said::StoreFailure, CatalogText("cannot be used")},
    {ValueUnreadable, Said::RoleWords, CatalogText("{0} cannot be read")},
    {StoredAsText, Said::NotOpenableWhy,
     CatalogText("it is stored as text or a number, not as sealed bytes")},
    {NotWholeBlocks, Said::NotOpenableWhy,
     CatalogText("it is damaged (not a whole number of cipher blocks)")},
    {NoMachineId, Said::NotOpenableWhy,
     CatalogText("this machine's identifier cannot be read, and the value was not sealed under "
                 "the fallback key")},
    {SealedWithoutMachineId, Said::NotOpenableWhy,
     CatalogText("it was sealed while this machine's identifier could not be read")},
    {OtherMachine, Said::NotOpenableWhy,
     CatalogText("it was sealed under another machine identifier (another, cloned or re-imaged "
                 "machine, or a moved profile), or it is damaged")},
};

constexpr bool OneRowPerProblemInOrder() {
    for (std::size_t i = 0; i < std::size(Rows); ++i) {
        if (static_cast<std::size_t>(Rows[i].problem) != i) {
            return false;
        }
    }
    return std::size(Rows) == static_cast<std::size_t>(OtherMachine) + 1;
}
static_assert(OneRowPerProblemInOrder());

std::string_view RoleWords(StoredRole role) {
    return role == StoredRole::ServerPassword ? CatalogText("the stored server password")
                                              : CatalogText("the stored terminal password");
}

} // namespace

std::string WordStoreReason(const StoreReason& reason, const platform::ReasonWording& wording) {
    const auto index = static_cast<std::size_t>(reason.problem);
    if (index >= std::size(Rows)) {
        return {};
    }
    const ProblemWords& row = Rows[index];
    switch (row.said) {
    case Said::Nothing:
        break;
    case Said::StoreFailure:
        return WordStoreFailure(reason.storeFailure, wording.Text(row.words), wording);
    case Said::RoleWords:
        return platform::FillPattern(wording.Text(row.words),
                                     {wording.Text(RoleWords(reason.role))});
    case Said::NotOpenableWhy:
        return platform::FillPattern(
            wording.Text(NotOpenable),
            {wording.Text(RoleWords(reason.role)), wording.Text(row.words)});
    }
    return {};
}

std::string WordStoreFailure(const platform::UserStoreFailure& failure, std::string_view what,
                             const platform::ReasonWording& wording) {
    std::string text =
        failure.store.empty()
            ? platform::FillPattern(wording.Text(CatalogText("the key store {1}")), {{}, what})
            : platform::FillPattern(wording.Text(CatalogText("the key store {0} {1}")),
                                    {failure.store, what});
    if (const auto why = platform::WordUserStoreFailure(failure, wording); !why.empty()) {
        text += ": " + why;
    }
    return text;
}

std::string StoreReasonInEnglish(const StoreReason& reason) {
    return WordStoreReason(reason, platform::InEnglish());
}

} // namespace cryptbf
