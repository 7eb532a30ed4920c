#include "cli/console_view.h"

#include "cli/note_text.h"
#include "platform/secure_wipe.h"

namespace cryptbf::cli {

ConsoleView::~ConsoleView() {
    // The password box holds the password option's text.
    for (auto& [box, text] : m_boxes) {
        platform::SecureWipe(text);
    }
}

std::string ConsoleView::ReadBox(Box box) const {
    const auto found = m_boxes.find(box);
    return found == m_boxes.end() ? std::string{} : found->second;
}

void ConsoleView::SetBox(Box box, std::string_view text) {
    // Wiped first: assigning anew may free the buffer that held the former password.
    std::string& held = m_boxes[box];
    platform::SecureWipe(held);
    held.assign(text);
}

void ConsoleView::AppendOutputLine(std::string_view line) {
    // Flushed at once: a script reading the output sees each outcome as it happens.
    m_lines << line << std::endl;
}

void ConsoleView::ShowNote(const CommandNote& note) {
    m_notes << NoteText(note) << std::endl;
}

void ConsoleView::ShowWarning(const CommandNote& note, std::string_view /*line*/) {
    ShowNote(note);
}

} // namespace cryptbf::cli
