// The pane's line appending, on a multi-line edit control of the test's own.
#include "gui/win32/output_pane.h"

#include <string>

#include <gtest/gtest.h>

namespace cryptbf::gui::win32 {
namespace {

class OutputPaneTest : public ::testing::Test {
protected:
    OutputPaneTest()
        : m_pane(CreateWindowExW(0, L"EDIT", L"",
                                 WS_OVERLAPPEDWINDOW | ES_MULTILINE | ES_READONLY | WS_VSCROLL, 0,
                                 0, 300, 200, nullptr, nullptr, nullptr, nullptr)) {}
    ~OutputPaneTest() override { DestroyWindow(m_pane); }
    OutputPaneTest(const OutputPaneTest&) = delete;
    OutputPaneTest& operator=(const OutputPaneTest&) = delete;

    std::wstring Text() const {
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(m_pane)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            GetWindowTextW(m_pane, text.data(), static_cast<int>(text.size()))));
        return text;
    }

    HWND m_pane;
};

TEST_F(OutputPaneTest, LinesGoAfterTheLastOneWhateverIsSelected) {
    ASSERT_NE(m_pane, nullptr);
    AppendLine(m_pane, L"Файл a");
    AppendLine(m_pane, L"");
    // A user may have put the caret at the start or selected text; lines still go at the end
    // and replace nothing.
    SendMessageW(m_pane, EM_SETSEL, 0, 3);
    AppendLine(m_pane, L"b - уже зашифрован");
    EXPECT_EQ(Text(), L"Файл a\r\n\r\nb - уже зашифрован\r\n");
}
} // namespace
} // namespace cryptbf::gui::win32
