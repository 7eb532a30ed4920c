// The window program: the logger spans the whole run, the window owns the user's key store.
#include "keys/key_store.h"
#include "log/logger.h"
#include "main_window.h"
#include "platform/file_io.h"
#include "platform/process_protection.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    cryptbf::platform::KeepSecretsOutOfDumps();
    cryptbf::platform::ReportFileSizeLimitAsWriteError();
    // First thing started, last thing stopped: the logger outlives the application and its window.
    const cryptbf::LoggingSession logging;
    QApplication application(argc, argv);
    cryptbf::gui::MainWindow window(cryptbf::OpenTermReg());
    // "Open with" and a file manager's drop on the program hand it a file as its one argument
    // (Qt has taken its own options out by now).
    if (const QStringList arguments = QApplication::arguments(); arguments.size() > 1) {
        window.TakeFile(arguments.at(1));
    }
    window.show();
    return QApplication::exec();
}
