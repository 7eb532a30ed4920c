// The window driven as a user drives it: typing into the boxes, clicking the buttons, reading the
// pane. The key store lives in a temporary folder for each test.
#include "gui/qt/main_window.h"
#include "keys/key_store.h"
#include "temp_dir.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace cryptbf::gui {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// QString::fromStdString reads the bytes as UTF-8, so Cyrillic names and messages compare equal to
// what the boxes and the pane hold.
QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

// Waits for the event loop to bring about a condition (layout after a resize, a modal box).
bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tried before the deadline is looked at, so one that already holds returns
    // true with no wait at all.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // qWait keeps handling events between the tries. A plain sleep would block the very loop
        // that has to bring the condition about, and the wait would run its full five seconds.
        QTest::qWait(10);
    }
    return true;
}

// Types text key by key. QTest::keyClicks takes ASCII only; other characters go as key events
// that carry their text, as an input method delivers them.
void Type(QWidget& widget, const QString& text) {
    // One character outside ASCII sends the whole text down the second path: in "Секрет 7" the
    // space and the digit go as text-carrying events too, so the order of typing is kept.
    bool ascii = true;
    for (const QChar ch : text) {
        ascii = ascii && ch.unicode() < 0x80;
    }
    if (ascii) {
        QTest::keyClicks(&widget, text);
        return;
    }
    // The loop goes by UTF-16 unit, one event for each. A character needing a surrogate pair would
    // arrive as two halves; the passwords typed in these tests need none.
    for (const QChar ch : text) {
        QTest::sendKeyEvent(QTest::Click, &widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Gives each test its own store path and machine id through the environment, which must be set
// before Open makes a window. Errors the window reports are gathered in m_errors instead of being
// shown, so a test must look there to notice them.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test program's main has already pointed both variables at a temporary folder. Those
        // values are kept and put back, so a later test outside this fixture does not inherit a
        // path into this test's folder.
        m_savedStore = qgetenv("CRYPTBF_STORE");
        m_savedMachineId = qgetenv("CRYPTBF_MACHINE_ID_FILE");
        WriteBytes(m_dir.Path() / "machine-id", "5d41402abc4b2a76b9719d911017c592\n");
        PointStoreAt(m_dir.File("store.sqlite3"));
        qputenv("CRYPTBF_MACHINE_ID_FILE", QByteArray::fromStdString(m_dir.File("machine-id")));
    }

    void TearDown() override {
        // The window goes first, while the environment is still this test's. Its error callback
        // writes to m_errors, which is declared after m_window and would otherwise be destroyed
        // before it.
        m_window.reset();
        qputenv("CRYPTBF_STORE", m_savedStore);
        qputenv("CRYPTBF_MACHINE_ID_FILE", m_savedMachineId);
    }

    // Call this before Open, since OpenTermReg runs there. A window that is already open keeps the
    // store object it was given.
    static void PointStoreAt(const std::string& path) {
        qputenv("CRYPTBF_STORE", QByteArray::fromStdString(path));
    }

    // Opens the window as the program does, on the user's store, and shows it.
    MainWindow& Open() {
        // Assigning the new window alone would build it while the old one was still alive.
        // Resetting first means a second Open behaves as a restart: the old window and its store
        // object are gone before the store is opened again.
        m_window.reset();
        // The callback stands in for the modal error box, which would block the test until
        // somebody closed it. Open does not clear m_errors, so errors add up over every window a
        // test opens.
        m_window =
            std::make_unique<MainWindow>(OpenTermReg(), [this](QWidget&, const QString& message) {
                m_errors.push_back(message);
            });
        m_window->show();
        // EXPECT rather than ASSERT, because ASSERT leaves by a plain return and this method has
        // to return a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        return *m_window;
    }

    template <typename Widget = QWidget>
    Widget& Control(const char* name) const {
        // findChild searches all levels, so controls inside the panels are found too. Both the
        // name and the type must match: asking for a QLineEdit under a button's name throws just
        // as a missing name does.
        auto* widget = m_window->findChild<Widget*>(QString::fromLatin1(name));
        if (widget == nullptr) {
            throw std::runtime_error(std::string("no control ") + name);
        }
        return *widget;
    }

    QLineEdit& Box(const char* name) const { return Control<QLineEdit>(name); }

    // The tests read the pane, the files and m_errors straight after this call, so it suits
    // commands that finish within the click.
    void Click(const char* button) const {
        QTest::mouseClick(&Control<QPushButton>(button), Qt::LeftButton);
    }

    QStringList PaneLines() const {
        const QString text = Control<QPlainTextEdit>("Memo1").toPlainText();
        // Splitting an empty string gives a list holding one empty string. The check makes an
        // empty pane count as zero lines, which the size comparisons in the tests rely on.
        return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
    }

    // Declared first and therefore destroyed last, after the window that works on files in it.
    TempDir m_dir;
    std::unique_ptr<MainWindow> m_window;
    std::vector<QString> m_errors;

private:
    QByteArray m_savedStore;
    QByteArray m_savedMachineId;
};

TEST_F(WindowTest, FirstStartShowsTheDesignedControls) {
    // A null text means there is none to compare, as for the two panels; an empty string demands
    // that the control be empty.
    struct Expected {
        const char* name;
        const char* className;
        const char* text;
    };
    const Expected controls[] = {
        {"Memo1", "QPlainTextEdit", ""},
        {"Panel1", "QWidget", nullptr},
        {"lbl1", "QLabel", "Пароль"},
        {"lbl2", "QLabel", "Файл"},
        {"lbl3", "QLabel", "Зашифрован"},
        {"edtServerPass", "QLineEdit", ""},
        {"edtSrcFile", "QLineEdit", "myproviders/MyIni.ini"},
        {"edtTrgFile", "QLineEdit", "myproviders/MyIni.Key"},
        {"PnlTop", "QWidget", nullptr},
        {"btnEncode", "QPushButton", "Шифровать"},
        {"btnDecode", "QPushButton", "Расшифровать"},
        {"btnSavePass", "QPushButton", "Сохранить пароль"},
    };
    // SetUp writes a machine id but no store file, so this window starts without a saved password
    // and its box must be empty.
    MainWindow& window = Open();

    EXPECT_EQ(window.windowTitle(), QString("<crypt:bf> Encoder/Decoder for Tavrix"));
    for (const auto& control : controls) {
        SCOPED_TRACE(control.name);
        const QWidget& widget = Control(control.name);
        // The class name comes from the object itself, so a subclass with its own meta-object
        // would not pass as the plain Qt class.
        EXPECT_STREQ(widget.metaObject()->className(), control.className);
        if (control.text != nullptr) {
            // The pane keeps its content in a property with another name than labels, boxes and
            // buttons do. Reading a property that does not exist would give an empty string and
            // hide a wrong text.
            const char* property =
                qobject_cast<const QPlainTextEdit*>(&widget) ? "plainText" : "text";
            EXPECT_EQ(widget.property(property).toString(), QString::fromUtf8(control.text));
        }
    }
    EXPECT_TRUE(Control<QPlainTextEdit>("Memo1").isReadOnly());
    EXPECT_EQ(Box("edtServerPass").echoMode(), QLineEdit::Password);
    EXPECT_TRUE(m_errors.empty());
}

// The designed place (841, 501) would leave the window off the test's 800 x 600 screen; it opens
// instead as near that place as the screen allows: all of it inside, against the right and
// bottom edges.
TEST_F(WindowTest, OpensWhollyInsideAScreenTooSmallForTheDesignedPlace) {
    MainWindow& window = Open();
    const QRect area = window.screen()->availableGeometry();
    // The expectations below mean something only on this screen. If QT_QPA_PLATFORM was set from
    // outside, main leaves it alone and the test stops here with a hint at the cause.
    ASSERT_EQ(area, QRect(0, 0, 800, 600)) << "the test's screen (gui_test_main.cpp)";
    const QRect frame = window.frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y();
    // QRect::right() and bottom() name the last pixel inside, so both sides are 799 here and 599
    // in the next check.
    EXPECT_EQ(frame.right(), area.right());
    EXPECT_EQ(frame.bottom(), area.bottom());
    // The window has to be moved, not shrunk, to fit the screen.
    EXPECT_EQ(window.size(), QSize(369, 211));
}

TEST_F(WindowTest, EveryCaptionFitsItsControl) {
    Open();
    for (const char* name : {"btnEncode", "btnDecode", "btnSavePass"}) {
        SCOPED_TRACE(name);
        auto& button = Control<QPushButton>(name);
        QStyleOptionButton option;
        // initFrom copies the button's state, rectangle and font metrics but not its caption,
        // which is set separately.
        option.initFrom(&button);
        option.text = button.text();
        // This is the area the style leaves for the caption inside the button's border, so a
        // caption that would run over the border fails although it is narrower than the button.
        const QRect content =
            button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
        EXPECT_LE(button.fontMetrics().horizontalAdvance(button.text()), content.width());
        EXPECT_LE(button.fontMetrics().height(), content.height());
    }
    // A label must end before the box it names begins.
    const int boxLeft = Box("edtServerPass").x();
    for (const char* name : {"lbl1", "lbl2", "lbl3"}) {
        SCOPED_TRACE(name);
        const auto& label = Control<QLabel>(name);
        EXPECT_GE(label.width(), label.sizeHint().width());
        // right() is the label's last pixel, so touching is allowed: with the box at x = 88 a
        // label may end at 87.
        EXPECT_LT(label.geometry().right(), boxLeft);
    }
}

TEST_F(WindowTest, TabVisitsThePaneThenTheBoxesThenTheButtons) {
    MainWindow& window = Open();
    QApplication::setActiveWindow(&window);
    // QApplication::focusWidget() is null while no window of the program is active, and the lines
    // below use it unchecked.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    Control("Memo1").setFocus();

    QStringList visited{QApplication::focusWidget()->objectName()};
    // There are seven stops, so the seventh Tab must come back to the pane. That gives eight names
    // and shows that the chain is closed with no further control in it.
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited, (QStringList{"Memo1", "edtServerPass", "edtSrcFile", "edtTrgFile",
                                    "btnEncode", "btnDecode", "btnSavePass", "Memo1"}));
}

TEST_F(WindowTest, PanelsKeepTheirHeightAndThePaneFollowsTheWindow) {
    MainWindow& window = Open();
    ASSERT_EQ(window.size(), QSize(369, 211));

    struct Case {
        QSize window;
        QRect pane;
    };
    // The pane starts at 97, the sum of the panel heights 25 and 72, and takes what is left: 211 -
    // 97 = 114, 480 - 97 = 383, 150 - 97 = 53.
    for (const Case& c : {Case{{369, 211}, {0, 97, 369, 114}}, Case{{640, 480}, {0, 97, 640, 383}},
                          Case{{300, 150}, {0, 97, 300, 53}}}) {
        SCOPED_TRACE(c.window.width());
        window.resize(c.window);
        const QWidget& pane = Control("Memo1");
        // The layout may follow the resize only once events are handled, so the geometry is
        // awaited. The panels are read after the pane has settled.
        EXPECT_TRUE(WaitUntil([&] { return pane.geometry() == c.pane; }))
            << "pane at " << pane.x() << "," << pane.y() << " " << pane.width() << "x"
            << pane.height();
        EXPECT_EQ(Control("PnlTop").geometry(), QRect(0, 0, c.window.width(), 25));
        EXPECT_EQ(Control("Panel1").geometry(), QRect(0, 25, c.window.width(), 72));
        // Controls inside the panels keep their designed places.
        EXPECT_EQ(Control("btnDecode").geometry(), QRect(112, 0, 105, 21));
        // Geometry is relative to the parent panel, so these numbers stay the same at every window
        // size.
        EXPECT_EQ(Box("edtTrgFile").geometry(), QRect(88, 48, 169, 21));
    }
}

TEST_F(WindowTest, SavedPasswordFillsTheMaskedBoxAtTheNextStart) {
    const QString password = QString::fromUtf8("Секрет 7");
    Open();
    Type(Box("edtServerPass"), password);
    // Eight characters, the space included, must show as eight asterisks and not as the style's
    // own masking character.
    EXPECT_EQ(Box("edtServerPass").displayText(), QString(password.size(), QLatin1Char('*')));
    Click("btnSavePass");
    // Saving reports nothing in the pane when it succeeds and leaves the typed password in its
    // box.
    EXPECT_TRUE(PaneLines().isEmpty());
    EXPECT_EQ(Box("edtServerPass").text(), password);

    Open();
    EXPECT_EQ(Box("edtServerPass").text(), password);
    EXPECT_EQ(Box("edtServerPass").displayText(), QString(password.size(), QLatin1Char('*')));

    // Saving the empty box deletes the stored password.
    Box("edtServerPass").clear();
    Click("btnSavePass");
    Open();
    // A null QString equals an empty one, so this holds for either.
    EXPECT_EQ(Box("edtServerPass").text(), QString());
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(WindowTest, EncryptThenDecryptWithATypedPassword) {
    // One password for each path through Type: plain ASCII, and Cyrillic sent as text events.
    for (const char* password : {"abc 12", "пароль Ё"}) {
        SCOPED_TRACE(password);
        const TempDir files;
        const std::string source = files.File("MyIni.ini");
        const std::string protectedPath = files.File("MyIni.Key");
        // The CRLF line ends and the Cyrillic text would show any conversion of line ends or
        // encoding, as the result is compared byte for byte.
        const std::string plain = "[Main]\r\nServer=10.0.0.1\r\nЛогин=оператор\r\n";
        WriteBytes(source, plain);

        Open();
        Box("edtSrcFile").setText(Utf8(source));
        Box("edtTrgFile").setText(Utf8(protectedPath));
        Type(Box("edtServerPass"), QString::fromUtf8(password));
        Click("btnEncode");
        // Open has made a new window, so the pane starts empty in each round and the whole list
        // can be compared.
        ASSERT_EQ(PaneLines(),
                  QStringList{Utf8("Файл " + source + " успешно зашифрован как " + protectedPath)});
        // The mark <crypt:bf> is ten bytes long and must stand at the very start of the encrypted
        // file.
        EXPECT_EQ(ReadBytes(protectedPath).substr(0, 10), "<crypt:bf>");

        // With the source gone, the file read back below can only have been written by the
        // decryption.
        std::filesystem::remove(source);
        Click("btnDecode");
        // value() gives an empty string for an index past the end, so a missing line fails the
        // comparison instead of stopping the program.
        EXPECT_EQ(PaneLines().value(1),
                  Utf8("Файл " + protectedPath + " успешно расшифрован как " + source));
        EXPECT_EQ(ReadBytes(source), plain);

        // Another password does not open it: the typed one was the key.
        Box("edtServerPass").clear();
        Type(Box("edtServerPass"), QStringLiteral("other"));
        Click("btnDecode");
        EXPECT_EQ(PaneLines().value(2),
                  Utf8(protectedPath + ". не удалось расшифровать указанным паролем"));
        // A wrong password is reported as a line in the pane and not through the error callback,
        // so m_errors stays empty.
        EXPECT_EQ(PaneLines().size(), 3);
        EXPECT_TRUE(m_errors.empty());
    }
}

// Drags data onto target and drops it there, as a file manager does; true when the drop was
// taken.
bool DropOn(QWidget& target, const QMimeData& data) {
    const QPoint middle = target.rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    // The drop is sent only after an accepted enter, as in a real drag; a refused enter already
    // counts as a refused drop.
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns once the event has been handled, so events on the stack and borrowed data
    // are alive for as long as they are needed.
    QApplication::sendEvent(&target, &drop);
    return drop.isAccepted();
}

TEST_F(WindowTest, DroppedFileFillsItsBoxAndTheOtherWhereverItLands) {
    const TempDir files;
    // Only term.Key is created. The name term.ini expected in the other box is derived from it and
    // needs no file behind it.
    const std::string sealed = files.File("term.Key");
    WriteBytes(sealed, "<crypt:bf>sealed bytes");
    // File managers offer the address as text too, which a box alone would type into itself.
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(Utf8(sealed))});
    file.setText(Utf8(sealed));

    Open();
    const std::vector<std::pair<const char*, QWidget*>> targets{
        {"the window", m_window.get()},
        {"the file box", &Box("edtSrcFile")},
        {"the password box", &Box("edtServerPass")},
        {"the pane", Control<QPlainTextEdit>("Memo1").viewport()},
    };
    for (const auto& [name, target] : targets) {
        SCOPED_TRACE(name);
        // Both boxes are reset for each target, or the result of the previous drop would satisfy
        // the checks. The old text "before" must be replaced, not added to.
        Box("edtSrcFile").setText(QStringLiteral("before"));
        Box("edtTrgFile").clear();
        EXPECT_TRUE(DropOn(*target, file));
        EXPECT_EQ(Box("edtSrcFile").text(), Utf8(files.File("term.ini")));
        EXPECT_EQ(Box("edtTrgFile").text(), Utf8(sealed));
        // The drop also carries the path as text, and landing on the password box must not put
        // that text into it.
        EXPECT_EQ(Box("edtServerPass").text(), QString());
    }

    // Text, or an address that is no local file, is not a file handed to the window.
    QMimeData text;
    text.setText(QStringLiteral("some words"));
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.org/a.Key"))});
    for (const QMimeData* data : {&text, &remote}) {
        EXPECT_FALSE(DropOn(*m_window, *data));
    }
    // The refused drops leave the box as the last accepted one filled it.
    EXPECT_EQ(Box("edtTrgFile").text(), Utf8(sealed));
    EXPECT_TRUE(PaneLines().empty());
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(WindowTest, FileOnTheCommandLineFillsTheBoxes) {
    const TempDir files;
    // The space and the Cyrillic letters check that the name survives whole; only its ending
    // changes from .ini to .Key.
    const std::string plain = files.File("терминал 1.ini");
    WriteBytes(plain, "[Main]\r\n");
    Open().TakeFile(Utf8(plain));
    EXPECT_EQ(Box("edtSrcFile").text(), Utf8(plain));
    EXPECT_EQ(Box("edtTrgFile").text(), Utf8(files.File("терминал 1.Key")));
}

TEST_F(WindowTest, ErrorLeavingACommandIsShownAndTheWindowStaysUsable) {
    // The store's folder would have to be made inside a plain file.
    WriteBytes(m_dir.Path() / "blocker", "");
    PointStoreAt(m_dir.File("blocker/cryptbf/store.sqlite3"));
    MainWindow& window = Open();

    Type(Box("edtServerPass"), QStringLiteral("secret"));
    Click("btnSavePass");
    // Exactly one error is expected, which also shows that opening the window on the unusable path
    // reported none.
    ASSERT_EQ(m_errors,
              std::vector<QString>{QStringLiteral("Failed to set data for 'ServerBFPass'")});
    EXPECT_TRUE(window.isVisible());

    const std::string source = m_dir.File("plain.ini");
    WriteBytes(source, "a=1\n");
    Box("edtSrcFile").setText(Utf8(source));
    Box("edtTrgFile").setText(Utf8(m_dir.File("plain.Key")));
    Click("btnEncode");
    EXPECT_EQ(PaneLines().size(), 1);
    // The success message begins with this word, while the message for a failed decryption begins
    // with the path.
    EXPECT_TRUE(PaneLines().value(0).startsWith(QString::fromUtf8("Файл ")));
}

TEST_F(WindowTest, PasswordTheCodePageCannotHoldIsRefusedAndNothingIsWritten) {
    const std::string source = m_dir.File("plain.ini");
    const std::string protectedPath = m_dir.File("plain.Key");
    WriteBytes(source, "a=1\n");
    MainWindow& window = Open();
    Box("edtSrcFile").setText(Utf8(source));
    Box("edtTrgFile").setText(Utf8(protectedPath));

    Type(Box("edtServerPass"), QString::fromUtf8("密码"));
    Click("btnEncode");
    ASSERT_EQ(m_errors.size(), 1U);
    // In Russian, like the window's other texts.
    EXPECT_TRUE(m_errors[0].contains(QString::fromUtf8("кодовой странице 1251")))
        << m_errors[0].toStdString();
    EXPECT_TRUE(PaneLines().isEmpty());
    EXPECT_FALSE(std::filesystem::exists(protectedPath));

    // The same window goes on working once the password is one the code page holds.
    EXPECT_TRUE(window.isVisible());
    Box("edtServerPass").clear();
    Type(Box("edtServerPass"), QString::fromUtf8("пароль"));
    Click("btnEncode");
    EXPECT_EQ(PaneLines().size(), 1);
    EXPECT_TRUE(std::filesystem::exists(protectedPath));
}

TEST(ErrorBox, ShowsTheMessageInACriticalBoxOverTheWindow) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("title"));
    window.show();
    QString shownText;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    // ShowErrorBox does not return until its box is closed, so the box is read and closed from a
    // timer that fires inside the box's own event loop.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // The timer repeats because a tick may come before the box is up; such a tick finds no
        // modal box and does nothing.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shownText = box->text();
            shownIcon = box->icon();
            // Accepting ends the modal loop and lets ShowErrorBox return. The text and icon are
            // copied first, while the box surely exists.
            box->accept();
        }
    });
    closer.start(10);

    ShowErrorBox(window, QString::fromUtf8("Ошибка записи"));
    EXPECT_EQ(shownText, QString::fromUtf8("Ошибка записи"));
    EXPECT_EQ(shownIcon, QMessageBox::Critical);
}

} // namespace
} // namespace cryptbf::gui
