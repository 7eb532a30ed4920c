#include "main_window.h"

#include "app/form_layout.h"
#include "app/window_errors.h"
#include "app/window_placement.h"

#include <algorithm>
#include <exception>
#include <map>
#include <stdexcept>
#include <utility>

#include <QDropEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace cryptbf::gui {
namespace {

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// A masked box shows the designed mask character for every character at once, whatever the
// platform style would pick (often a dot, sometimes showing the last character for a while).
class MaskStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        switch (hint) {
        case SH_LineEdit_PasswordCharacter:
            return form::WindowDesign.maskCharacter;
        case SH_LineEdit_PasswordMaskDelay:
            return 0;
        default:
            return QProxyStyle::styleHint(hint, option, widget, returnData);
        }
    }
};

QWidget* MakeControl(const form::Control& control, QWidget& parent) {
    switch (control.kind) {
    case form::Kind::Memo: {
        auto* memo = new QPlainTextEdit(&parent);
        memo->setReadOnly(control.access == form::Access::ReadOnly);
        // A read-only pane still takes the focus, so its lines can be selected and copied
        // from the keyboard.
        memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        memo->setFocusPolicy(Qt::StrongFocus);
        // The pane gives way first when the window shrinks, down to nothing, as designed.
        memo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        memo->setPlainText(ToQString(control.text));
        return memo;
    }
    case form::Kind::Panel:
        return new QWidget(&parent);
    case form::Kind::Label:
        return new QLabel(ToQString(control.text), &parent);
    case form::Kind::Edit: {
        auto* edit = new QLineEdit(ToQString(control.text), &parent);
        if (control.echo == form::Echo::Masked) {
            auto* style = new MaskStyle;
            style->setParent(edit);
            edit->setStyle(style);
            edit->setEchoMode(QLineEdit::Password);
        }
        edit->setReadOnly(control.access == form::Access::ReadOnly);
        return edit;
    }
    case form::Kind::Button:
        return new QPushButton(ToQString(control.text), &parent);
    }
    throw std::logic_error("unknown control kind");
}

// The first local file a drag carries; empty when it carries none (text, a web address).
QString DraggedFile(const QMimeData* data) {
    if (data != nullptr) {
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile()) {
                return url.toLocalFile();
            }
        }
    }
    return {};
}

} // namespace

void ShowErrorBox(QWidget& window, const QString& message) {
    QMessageBox::critical(&window, window.windowTitle(), message);
}

MainWindow::MainWindow(std::shared_ptr<ITermReg> store, ErrorPresenter presentError)
    : m_presentError(std::move(presentError)), m_logic(*this, std::move(store)) {
    BuildControls();
    RunCommand([this] { m_logic.FormCreate(); });
}

void MainWindow::TakeFile(const QString& path) {
    RunCommand([this, file = ToUtf8(path)] { m_logic.TakeFile(file); });
}

bool MainWindow::event(QEvent* event) {
    return TakeDraggedFile(*event) || QWidget::event(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    return TakeDraggedFile(*event) || QWidget::eventFilter(watched, event);
}

bool MainWindow::TakeDraggedFile(QEvent& event) {
    switch (event.type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto& drag = static_cast<QDragMoveEvent&>(event);
        if (DraggedFile(drag.mimeData()).isEmpty()) {
            return false;
        }
        drag.acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto& drop = static_cast<QDropEvent&>(event);
        const QString file = DraggedFile(drop.mimeData());
        if (file.isEmpty()) {
            return false;
        }
        drop.acceptProposedAction();
        TakeFile(file);
        return true;
    }
    default:
        return false;
    }
}

void MainWindow::BuildControls() {
    setObjectName(ToQString(form::WindowDesign.name));
    setWindowTitle(ToQString(form::WindowDesign.caption));
    // The designed face is a Windows one; here the desktop's own face at the designed size.
    QFont designFont = font();
    designFont.setPointSize(form::WindowDesign.font.pointSize);
    setFont(designFont);

    std::map<std::string_view, QWidget*> made{{std::string_view{}, this}};
    for (const auto& control : form::Controls) {
        QWidget* widget = MakeControl(control, *made.at(control.parent));
        widget->setObjectName(ToQString(control.name));
        const auto& [left, top, width, height] = control.bounds;
        widget->setGeometry(left, top, width, height);
        if (control.kind == form::Kind::Label) {
            // Labels size themselves to their caption, so no face or size clips it.
            widget->adjustSize();
        }
        if (control.kind == form::Kind::Button) {
            // The designed widths were measured with a narrower face than most desktops have
            // ("Сохранить пароль" needs 106 pixels of DejaVu Sans at 8 points): a button widens
            // to hold its caption, to the right and never into a neighbour.
            const int wanted = std::max(width, widget->sizeHint().width());
            widget->resize(std::min(wanted, form::RoomToTheRight(control)), height);
        }
        made.emplace(control.name, widget);
        widget->installEventFilter(this);
        if (auto* pane = qobject_cast<QPlainTextEdit*>(widget)) {
            pane->viewport()->installEventFilter(this); // where a text pane takes its drags
        }
    }
    setAcceptDrops(true);

    // Top-aligned panels stack from the top and stretch across; the client-aligned pane takes
    // the rest and follows the window's size.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const form::Control* panel : form::TopAlignedStack()) {
        QWidget* widget = made.at(panel->name);
        widget->setFixedHeight(panel->bounds.height);
        layout->addWidget(widget);
    }
    for (const auto& control : form::Controls) {
        if (control.parent.empty() && control.align == form::Align::Client) {
            layout->addWidget(made.at(control.name), 1);
        }
    }

    const auto stops = form::TabSequence();
    for (std::size_t i = 1; i < stops.size(); ++i) {
        setTabOrder(made.at(stops[i - 1]->name), made.at(stops[i]->name));
    }

    m_serverPass = qobject_cast<QLineEdit*>(made.at("edtServerPass"));
    m_srcFile = qobject_cast<QLineEdit*>(made.at("edtSrcFile"));
    m_trgFile = qobject_cast<QLineEdit*>(made.at("edtTrgFile"));
    m_memo = qobject_cast<QPlainTextEdit*>(made.at("Memo1"));

    // The commands' outcomes are already in the pane; the window has nothing to add.
    const auto onClick = [&](std::string_view button, std::function<void()> command) {
        connect(qobject_cast<QPushButton*>(made.at(button)), &QPushButton::clicked, this,
                [this, command = std::move(command)] { RunCommand(command); });
    };
    onClick("btnEncode", [this] { m_logic.btnEncodeClick(); });
    onClick("btnDecode", [this] { m_logic.btnDecodeClick(); });
    onClick("btnSavePass", [this] { m_logic.btnSavePassClick(); });

    resize(form::WindowDesign.clientSize.width, form::WindowDesign.clientSize.height);
    move(form::WindowDesign.position.x, form::WindowDesign.position.y);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_placed && !event->spontaneous()) {
        m_placed = true;
        KeepInsideWorkArea();
    }
}

void MainWindow::KeepInsideWorkArea() {
    // The screen that holds the designed place, else the one the window is on.
    const QPoint designed(form::WindowDesign.position.x, form::WindowDesign.position.y);
    QScreen* screen = QGuiApplication::screenAt(designed);
    if (screen == nullptr) {
        screen = this->screen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QRect frame = frameGeometry();
    const form::Point placed =
        form::PlaceInside({frame.x(), frame.y()}, {frame.width(), frame.height()},
                          {area.x(), area.y(), area.width(), area.height()});
    if (placed.x != frame.x() || placed.y != frame.y()) {
        move(placed.x, placed.y);
    }
}

QLineEdit& MainWindow::BoxControl(Box box) const {
    switch (box) {
    case Box::edtServerPass:
        return *m_serverPass;
    case Box::edtSrcFile:
        return *m_srcFile;
    case Box::edtTrgFile:
        return *m_trgFile;
    }
    throw std::invalid_argument("unknown box");
}

std::string MainWindow::ReadBox(Box box) const {
    return ToUtf8(BoxControl(box).text());
}

void MainWindow::SetBox(Box box, std::string_view text) {
    BoxControl(box).setText(ToQString(text));
}

void MainWindow::AppendOutputLine(std::string_view line) {
    m_memo->appendPlainText(ToQString(line));
}

void MainWindow::RunCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& error) {
        m_presentError(*this, QString::fromUtf8(WindowErrorText(error)));
    }
}

} // namespace cryptbf::gui
