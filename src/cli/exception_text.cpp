#include "cli/exception_text.h"

#include "app/password_text.h"
#include "cli/store_reasons.h"
#include "cli/translation.h"
#include "keys/key_choice.h"
#include "keys/registry_key_store.h"

#include <new>

namespace cryptbf::cli {

std::string ExceptionText(const std::exception& error) {
    if (const auto* store = dynamic_cast<const StoreUnusable*>(&error)) {
        return StoreReasonText(store->Reason());
    }
    if (const auto* password = dynamic_cast<const PasswordCodePageError*>(&error)) {
        return Format(Tr("The password holds characters that code page {0} cannot hold; use "
                         "other characters"),
                      {std::to_string(password->CodePage())});
    }
    if (const auto* registry = dynamic_cast<const RegistryError*>(&error);
        registry != nullptr && !registry->UnstoredValue().empty()) {
        return Format(Tr(RegistryError::NotStoredWords), {registry->UnstoredValue()});
    }
    if (const auto* refused = dynamic_cast<const ServerPassNotDeleted*>(&error)) {
        return StoreFailureText(refused->Refusal(), Tr(ServerPassNotDeleted::RefusedWords));
    }
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        return Tr("out of memory");
    }
    return error.what();
}

} // namespace cryptbf::cli
