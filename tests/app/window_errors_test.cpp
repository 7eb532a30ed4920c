// What the window says when a command fails on its own account: the empty box's Save that the
// store refuses, a password its code page cannot hold. Russian, like the window's other texts,
// with the system's reason.
#include "app/main_form.h"
#include "app/password_text.h"
#include "app/window_errors.h"
#include "fake_view.h"
#include "keys/key_store.h"
#include "platform/system_error.h"

#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

// A store that holds a server password and refuses every change of it.
class RefusingStore final : public ITermReg {
public:
    explicit RefusingStore(platform::UserStoreFailure refusal) : m_refusal(std::move(refusal)) {}
    bool GetTermPass(std::string& password) override { return GetServerPass(password); }
    bool GetServerPass(std::string& password) override {
        password = "stored";
        return true;
    }
    void SetServerPass(std::string_view /*password*/) override {
        throw std::logic_error("not for this test");
    }
    bool DelServerPass() override { return false; }
    std::optional<platform::UserStoreFailure> DeleteServerPass() override { return m_refusal; }
    StoredPassword ReadServerPass() override { return {}; }
    StoredPassword ReadTermPass() override { return {}; }

private:
    platform::UserStoreFailure m_refusal;
};

// The system's code for a refused access: ERROR_ACCESS_DENIED, EACCES.
#ifdef _WIN32
constexpr int AccessDenied = 5;
#else
constexpr int AccessDenied = EACCES;
#endif

TEST(WindowErrors, SaveWithTheEmptyBoxReportsAStoreThatRefusesTheDeletion) {
    const platform::UserStoreFailure refusal{"HKEY_CURRENT_USER\\Software\\Tavrix\\Terminal",
                                             platform::UserStoreProblem::SystemRefused,
                                             {},
                                             std::error_code(AccessDenied, std::system_category()),
                                             {}};
    test::FakeView view;
    TfmMain window(view, std::make_shared<RefusingStore>(refusal));
    view.SetBox(Box::edtServerPass, "");
    try {
        window.btnSavePassClick();
        FAIL() << "the refusal was not reported";
    } catch (const ServerPassNotDeleted& error) {
        EXPECT_EQ(error.Refusal().store, refusal.store);
        EXPECT_EQ(WindowErrorText(error), "Не удалось удалить сохранённый пароль сервера: " +
                                              platform::SystemErrorText(AccessDenied));
    }
}

TEST(WindowErrors, APasswordTheCodePageCannotHoldIsToldInRussian) {
    EXPECT_EQ(WindowErrorText(PasswordCodePageError(1251)),
              "Пароль содержит символы, которых нет в кодовой странице 1251; введите пароль из "
              "других символов");
    // The registry layer's own words stay as they are.
    EXPECT_EQ(WindowErrorText(std::runtime_error("Failed to set data for 'ServerBFPass'")),
              "Failed to set data for 'ServerBFPass'");
}

} // namespace
} // namespace cryptbf
