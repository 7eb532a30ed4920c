// One QApplication for the whole test process, on the offscreen platform unless another one is
// asked for. Listing the tests also runs this, without the test environment and often without a
// display, so the defaults are set here rather than in CTest.
#include "log/logger.h"
#include "temp_dir.h"

#include <filesystem>
#include <string>

#include <QApplication>
#include <gtest/gtest.h>

namespace {

QtMessageHandler g_nextHandler = nullptr;

// The offscreen platform warns on every window shown that it cannot pass size hints on; that
// says nothing about the window under test.
void DropPlatformNoise(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QStringLiteral("This plugin does not support"))) {
        return;
    }
    if (g_nextHandler != nullptr) {
        g_nextHandler(type, context, message);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // Qt warns on every run when the runtime folder is missing or open to others.
    const cryptbf::test::TempDir runtimeDir;
    std::filesystem::permissions(runtimeDir.Path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // One screen of 800 x 600, as on the smallest terminals: the designed place (841, 501)
        // lies beyond it, so every test sees the window where such a screen puts it.
        const std::string screens = runtimeDir.File("screens.json");
        cryptbf::test::WriteBytes(screens, R"({"screens": [{"name": "terminal", "x": 0, "y": 0,
            "width": 800, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96}]})");
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString("offscreen:configfile=" + screens));
    }
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtimeDir.Path().string()));
    // No test may reach the real user's store, even one that forgets to point it elsewhere.
    const cryptbf::test::TempDir storeDir;
    qputenv("CRYPTBF_STORE", QByteArray::fromStdString(storeDir.File("store.sqlite3")));
    qputenv("CRYPTBF_MACHINE_ID_FILE", QByteArray::fromStdString(storeDir.File("machine-id")));

    g_nextHandler = qInstallMessageHandler(DropPlatformNoise);
    ::testing::InitGoogleTest(&argc, argv);
    cryptbf::StartLogging();
    int status = 0;
    {
        const QApplication application(argc, argv);
        status = RUN_ALL_TESTS();
    }
    cryptbf::StopLogging();
    return status;
}
