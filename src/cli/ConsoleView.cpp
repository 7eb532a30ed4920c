#include "cli/ConsoleView.h"

namespace cryptbf::cli {

std::string ConsoleView::ReadBox(Box box) const {
    const auto found = m_boxes.find(box);
    return found == m_boxes.end() ? std::string{} : found->second;
}

void ConsoleView::SetBox(Box box, std::string_view text) {
    m_boxes[box] = std::string(text);
}

void ConsoleView::AppendOutputLine(std::string_view line) {
    // Flushed at once: a script reading the output sees each outcome as it happens.
    m_out << line << std::endl;
}

} // namespace cryptbf::cli
