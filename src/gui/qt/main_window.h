// The main window on Qt Widgets: a passive view over TfmMain. It builds the designed controls,
// hands button clicks to the logic, and shows any error that leaves a command.
#pragma once

#include "app/main_form.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QString>
#include <QWidget>

class QEvent;
class QLineEdit;
class QPlainTextEdit;

namespace cryptbf {
class ITermReg;
}

namespace cryptbf::gui {

// Shows the text of an error that left a command. The window stays open and usable afterwards.
using ErrorPresenter = std::function<void(QWidget& window, const QString& message)>;

// The presenter of the program: a modal critical message box over the window.
void ShowErrorBox(QWidget& window, const QString& message);

class MainWindow final : public QWidget, public IMainView {
public:
    // Builds the window, takes the key store for its whole life, then runs the logic's creation
    // step (which fills the password box from the store).
    explicit MainWindow(std::shared_ptr<ITermReg> store,
                        ErrorPresenter presentError = ShowErrorBox);

    // A file handed to the window: its path on the program's command line, or a file dropped on
    // the window or any of its controls.
    void TakeFile(const QString& path);

    std::string ReadBox(Box box) const override;
    void SetBox(Box box, std::string_view text) override;
    void AppendOutputLine(std::string_view line) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    // The controls' drag events: a file dropped on a box fills the boxes as one dropped on the
    // window does, instead of its address being typed into that box.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    // Moves the window, once shown with its frame, the least distance that brings all of it
    // into its screen's work area; where it already is all inside, it stays.
    void KeepInsideWorkArea();
    // Accepts a drag that carries a local file, and takes the file when it is dropped; true when
    // the event was such a drag.
    bool TakeDraggedFile(QEvent& event);
    QLineEdit& BoxControl(Box box) const;
    // Runs one command of the logic; an exception that leaves it goes to the presenter, because
    // Qt's event loop must not be unwound.
    void RunCommand(const std::function<void()>& command);

    ErrorPresenter m_presentError;
    QLineEdit* m_serverPass = nullptr;
    QLineEdit* m_srcFile = nullptr;
    QLineEdit* m_trgFile = nullptr;
    QPlainTextEdit* m_memo = nullptr;
    bool m_placed = false;
    TfmMain m_logic;
};

} // namespace cryptbf::gui
