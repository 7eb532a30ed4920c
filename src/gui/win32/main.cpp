// The window program: the logger spans the whole run, the window owns the user's key store.
#include "dpi.h"
#include "keys/key_store.h"
#include "log/logger.h"
#include "main_window.h"
#include "message_loop.h"
#include "platform/process_protection.h"
#include "win32_api.h"

#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int showCommand) {
    cryptbf::platform::KeepSecretsOutOfDumps();
    // First thing started, last thing stopped: the logger outlives the window.
    const cryptbf::LoggingSession logging;
    cryptbf::gui::win32::BecomeDpiAware();
    cryptbf::gui::win32::MainWindow window(instance, cryptbf::OpenTermReg());
    // Explorer's "Open in" verb and a file dropped on the program hand it a file as its one
    // argument.
    int count = 0;
    if (LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count); arguments != nullptr) {
        if (count > 1) {
            window.TakeFile(arguments[1]);
        }
        LocalFree(arguments);
    }
    window.Show(showCommand);
    return cryptbf::gui::win32::RunMessageLoop(window.Handle());
}
