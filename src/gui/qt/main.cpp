// The window program: the logger spans the whole run, the window owns the user's key store.
#include "MainWindow.h"
#include "keys/uTermReg.h"
#include "log/uLogEx.h"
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
    window.show();
    return QApplication::exec();
}
