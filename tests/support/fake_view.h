// The window port as plain data: boxes by name and the lines appended to the pane.
#pragma once

#include "app/main_form.h"

#include <map>
#include <string>
#include <vector>

namespace cryptbf::test {

class FakeView final : public IMainView {
public:
    std::string ReadBox(Box box) const override {
        const auto found = m_boxes.find(box);
        return found == m_boxes.end() ? std::string{} : found->second;
    }
    void SetBox(Box box, std::string_view text) override { m_boxes[box] = std::string(text); }
    void AppendOutputLine(std::string_view line) override { m_lines.emplace_back(line); }

    const std::vector<std::string>& Lines() const { return m_lines; }

private:
    std::map<Box, std::string> m_boxes;
    std::vector<std::string> m_lines;
};

} // namespace cryptbf::test
