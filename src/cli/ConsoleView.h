// The window's port on a console: the boxes are filled from the command line, and each line the
// window would append to its pane is printed. The boxes are wiped when replaced and when the view
// goes, as one of them holds the password.
#pragma once

#include "app/uMain.h"

#include <map>
#include <ostream>
#include <string>

namespace cryptbf::cli {

class ConsoleView final : public IMainView {
public:
    explicit ConsoleView(std::ostream& out) : m_out(out) {}
    ~ConsoleView() override;
    ConsoleView(const ConsoleView&) = delete;
    ConsoleView& operator=(const ConsoleView&) = delete;

    std::string ReadBox(Box box) const override;
    void SetBox(Box box, std::string_view text) override;
    void AppendOutputLine(std::string_view line) override;

private:
    std::ostream& m_out;
    std::map<Box, std::string> m_boxes;
};

} // namespace cryptbf::cli
