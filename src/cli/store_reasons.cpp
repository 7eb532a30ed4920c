#include "cli/store_reasons.h"

#include "cli/system_reason.h"
#include "cli/translation.h"

namespace cryptbf::cli {
namespace {

// The reasons' texts from the catalog, the system's in the user's language, and a database's
// usual refusals in the catalog's words (any other in the database's own).
class CatalogWording final : public platform::ReasonWording {
public:
    std::string Text(std::string_view english) const override { return Tr(english); }
    std::string SystemError(const std::error_code& error) const override {
        return SystemReason(error);
    }
    std::string DatabaseRefusal(std::string_view english, const std::string& own) const override {
        return english.empty() ? own : Tr(english);
    }
};

} // namespace

std::string StoreReasonText(const StoreReason& reason) {
    return WordStoreReason(reason, CatalogWording());
}

std::string StoreFailureText(const platform::UserStoreFailure& failure, std::string_view what) {
    return WordStoreFailure(failure, what, CatalogWording());
}

} // namespace cryptbf::cli
