// Save password on a machine whose identifier cannot be read: the password is stored sealed under
// the built-in fallback key, which every installation knows, and the window says so in its pane.
#include "app/main_form.h"
#include "fake_view.h"
#include "keys/key_store.h"
#include "store_environment.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

TEST(SavePassword, WithoutAMachineIdentifierTheWindowWarns) {
    struct Case {
        const char* name;
        const char* machineId; // nullptr: no file
        bool warned;
    };
    const Case cases[] = {
        {"an identifier", "0123456789abcdef0123456789abcdef\n", false},
        {"an empty identifier file, as in many containers", "", true},
        {"a file holding only a line end", "\n", true},
        {"no identifier file", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::StoreEnvironment environment;
        if (c.machineId == nullptr) {
            environment.RemoveMachineIdFile();
        } else {
            environment.SetMachineIdFile(c.machineId);
        }
        test::FakeView view;
        TfmMain window(view, OpenTermReg());
        view.SetBox(Box::edtServerPass, "server");
        window.btnSavePassClick();
        if (!c.warned) {
            EXPECT_TRUE(view.Lines().empty());
            continue;
        }
        ASSERT_EQ(view.Lines().size(), 1U);
        EXPECT_EQ(view.Lines()[0],
                  "Пароль сохранён, но идентификатор компьютера не прочитан (" +
                      environment.Dir().File("machine-id") +
                      "): пароль зашифрован встроенным ключом, который известен каждой установке");
        // Stored all the same: the next start finds it.
        std::string stored;
        OpenTermReg()->GetServerPass(stored);
        EXPECT_EQ(stored, "server");
    }
}

// Deleting stores nothing, so there is nothing to warn about.
TEST(SavePassword, AnEmptyBoxDeletesWithoutAWarning) {
    const test::StoreEnvironment environment;
    environment.SetMachineIdFile("");
    test::FakeView view;
    TfmMain window(view, OpenTermReg());
    window.btnSavePassClick();
    EXPECT_TRUE(view.Lines().empty());
}

} // namespace
} // namespace cryptbf
