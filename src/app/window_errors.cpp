#include "app/window_errors.h"

#include "app/password_text.h"
#include "keys/key_store.h"
#include "platform/system_error.h"

namespace cryptbf {
namespace {

// The system's words for why the store refused, in the user's display language where the system
// has them so (Windows).
std::string RefusalReason(const platform::UserStoreFailure& refusal) {
    if (refusal.problem == platform::UserStoreProblem::SystemRefused && refusal.error) {
        return platform::SystemErrorText(refusal.error.value());
    }
    return platform::UserStoreFailureInEnglish(refusal);
}

} // namespace

std::string WindowErrorText(const std::exception& error) {
    if (const auto* password = dynamic_cast<const PasswordCodePageError*>(&error)) {
        return "Пароль содержит символы, которых нет в кодовой странице " +
               std::to_string(password->CodePage()) + "; введите пароль из других символов";
    }
    if (const auto* refused = dynamic_cast<const ServerPassNotDeleted*>(&error)) {
        std::string text = "Не удалось удалить сохранённый пароль сервера";
        if (const auto why = RefusalReason(refused->Refusal()); !why.empty()) {
            text += ": " + why;
        }
        return text;
    }
    return error.what();
}

} // namespace cryptbf
