// The window built inside the test process, where its class and its font can be examined (other
// processes see neither), over a key store that holds nothing.
#include "app/form_layout.h"
#include "gui/win32/control_ids.h"
#include "gui/win32/dpi.h"
#include "gui/win32/main_window.h"
#include "keys/key_store.h"
#include "platform/windows/wide_text.h"
#include "temp_dir.h"

#include <cstring>
#include <memory>
#include <shellapi.h>
#include <shlobj.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf::gui::win32 {
namespace {

class EmptyStore final : public ITermReg {
public:
    bool GetTermPass(std::string& password) override {
        password.clear();
        return false;
    }
    bool GetServerPass(std::string& password) override {
        password.clear();
        return false;
    }
    void SetServerPass(std::string_view /*password*/) override {}
    bool DelServerPass() override { return false; }
    std::optional<platform::UserStoreFailure> DeleteServerPass() override { return std::nullopt; }
    StoredPassword ReadServerPass() override { return {}; }
    StoredPassword ReadTermPass() override { return {}; }
};

class MainWindowTest : public ::testing::Test {
protected:
    MainWindow m_window{GetModuleHandleW(nullptr), std::make_shared<EmptyStore>()};
};

TEST_F(MainWindowTest, WindowHasTheButtonFaceColourAndCanBeResized) {
    const HWND window = m_window.Handle();
    EXPECT_EQ(GetClassLongPtrW(window, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
    EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_THICKFRAME, 0);
}

// Every control's font is 8 points (an 11-pixel character height at 96 pixels per inch) and has a
// glyph for every character of the captions, whatever face the system gave for the dialog face.
TEST_F(MainWindowTest, EveryControlUsesAnEightPointFaceThatShowsTheCaptions) {
    const HWND window = m_window.Handle();
    const int expectedHeight = Scaled(form::WindowDesign.font.pixelHeight, DpiOf(window));
    for (const auto& control : form::Controls) {
        if (control.kind == form::Kind::Panel) {
            continue; // draws no text
        }
        const HWND handle = GetDlgItem(
            control.parent.empty() ? window : GetDlgItem(window, ControlId(control.parent)),
            ControlId(control.name));
        ASSERT_NE(handle, nullptr) << control.name;
        const auto font = reinterpret_cast<HFONT>(SendMessageW(handle, WM_GETFONT, 0, 0));
        ASSERT_NE(font, nullptr) << control.name;

        const HDC dc = GetDC(handle);
        const HGDIOBJ previous = SelectObject(dc, font);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        EXPECT_EQ(metrics.tmHeight - metrics.tmInternalLeading, expectedHeight) << control.name;
        EXPECT_EQ(metrics.tmWeight, FW_NORMAL) << control.name;
        const std::wstring caption = platform::windows::Widen(control.text);
        std::vector<WORD> glyphs(caption.size());
        GetGlyphIndicesW(dc, caption.c_str(), static_cast<int>(caption.size()), glyphs.data(),
                         GGI_MARK_NONEXISTING_GLYPHS);
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            EXPECT_NE(glyphs[i], 0xFFFF) << control.name << " character " << i;
        }
        SelectObject(dc, previous);
        ReleaseDC(handle, dc);
    }
}

TEST_F(MainWindowTest, PaneKeepsEveryLineBeyondAnEditControlsDefaultLimit) {
    // With CR LF 201 characters a line: 160 lines go past the default limit of 30000.
    const std::string line = std::string(198, 'x') + "ф";
    for (int i = 0; i < 160; ++i) {
        m_window.AppendOutputLine(line);
    }
    m_window.AppendOutputLine("last");
    const HWND pane = GetDlgItem(m_window.Handle(), ControlId("Memo1"));
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(pane)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(pane, text.data(), static_cast<int>(text.size()))));
    EXPECT_EQ(text.size(), 160U * 201U + 6U);
    EXPECT_TRUE(text.ends_with(L"ф\r\nlast\r\n"));
}

// A drop as Explorer makes it: the files' paths, wide, one after another, ending in an empty one.
HGLOBAL DropOf(const std::wstring& file) {
    const std::size_t size = sizeof(DROPFILES) + (file.size() + 2) * sizeof(wchar_t);
    const HGLOBAL memory = GlobalAlloc(GHND, size);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), file.c_str(),
                file.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    return memory;
}

TEST_F(MainWindowTest, DroppedFileFillsItsBoxAndTheOther) {
    EXPECT_NE(GetWindowLongPtrW(m_window.Handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
    const cryptbf::test::TempDir files;
    const std::string sealed = files.File("терминал.Key");
    cryptbf::test::WriteBytes(sealed, "<crypt:bf>sealed bytes");
    m_window.SetBox(Box::edtServerPass, "typed");

    // The window frees the drop, as every receiver of one must.
    SendMessageW(m_window.Handle(), WM_DROPFILES,
                 reinterpret_cast<WPARAM>(DropOf(platform::windows::Widen(sealed))), 0);
    EXPECT_EQ(m_window.ReadBox(Box::edtSrcFile), files.File("терминал.ini"));
    EXPECT_EQ(m_window.ReadBox(Box::edtTrgFile), sealed);
    EXPECT_EQ(m_window.ReadBox(Box::edtServerPass), "typed");
}

} // namespace
} // namespace cryptbf::gui::win32
