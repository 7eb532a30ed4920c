// The window's port on a console: the boxes are filled from the command line, each line the
// window would append to its pane is printed to lines, and what the lines leave unsaid (the
// system's reason for a failure, the key that opened a file) to notes. The boxes are wiped when
// replaced and when the view goes, as one of them holds the password.
#pragma once

#include "app/main_form.h"

#include <map>
#include <ostream>
#include <string>

namespace cryptbf::cli {

class ConsoleView final : public IMainView {
public:
    ConsoleView(std::ostream& lines, std::ostream& notes) : m_lines(lines), m_notes(notes) {}
    ~ConsoleView() override;
    ConsoleView(const ConsoleView&) = delete;
    ConsoleView& operator=(const ConsoleView&) = delete;

    std::string ReadBox(Box box) const override;
    void SetBox(Box box, std::string_view text) override;
    void AppendOutputLine(std::string_view line) override;
    void ShowNote(const CommandNote& note) override;
    // On standard error, as every note.
    void ShowWarning(const CommandNote& note, std::string_view line) override;

private:
    std::ostream& m_lines;
    std::ostream& m_notes;
    std::map<Box, std::string> m_boxes;
};

} // namespace cryptbf::cli
