// The window program driven from outside, as a user drives it: texts set into its boxes, its
// buttons pressed, its pane and message boxes read. Each test gives the program a key store and a
// working folder of its own.
#include "app/form_layout.h"
#include "app/password_text.h"
#include "app/window_errors.h"
#include "gui/win32/control_ids.h"
#include "gui/win32/dpi.h"
#include "gui_process.h"
#include "isolated_store.h"
#include "keys/key_store.h"
#include "temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf::gui::win32::test {
namespace {

using cryptbf::test::ReadBytes;
using cryptbf::test::TempDir;
using cryptbf::test::WriteBytes;

// Gives a window's rectangle in its parent's client coordinates, the system in which the designed
// bounds are stated.
RECT RectIn(HWND window, HWND parent) {
    RECT rect{};
    GetWindowRect(window, &rect);
    // A RECT lies in memory as two POINTs, so the count of 2 converts both corners. The null
    // source window says that the input is in screen coordinates, as GetWindowRect returns it.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Left and top of a client rectangle are zero, so the callers read right and bottom as its width
// and height.
RECT ClientRect(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return rect;
}

LONG_PTR Style(HWND window) {
    return GetWindowLongPtrW(window, GWL_STYLE);
}

// The order of the members matters: m_dir comes first because the two environment settings take
// paths inside it. Destruction runs the other way, so the program object goes first and the folder
// last.
class WindowProcessTest : public ::testing::Test {
protected:
    // The environment, the machine-id file and the working folder are all in place before a test
    // body runs. A test can therefore fill the store or add files before it calls Start, and the
    // program finds them.
    WindowProcessTest()
        : m_store("CRYPTBF_STORE", m_dir.File("store")),
          m_machineId("CRYPTBF_MACHINE_ID_FILE", m_dir.File("machine-id")) {
        WriteBytes(m_dir.Path() / "machine-id", "5d41402abc4b2a76b9719d911017c592\n");
        std::filesystem::create_directory(Work());
    }

    // The program's current directory, where the relative paths of the boxes lead.
    std::filesystem::path Work() const { return m_dir.Path() / "work"; }

    // A second call destroys the previous GuiProcess before the new one is made, so a reference
    // from an earlier call must not be used afterwards.
    GuiProcess& Start(const std::wstring& argument = {}) {
        m_program.emplace(Work(), argument);
        return *m_program;
    }

    TempDir m_dir;
    cryptbf::test::ScopedEnv m_store; // started programs inherit it
    cryptbf::test::ScopedEnv m_machineId;
    std::optional<GuiProcess> m_program;
};

TEST_F(WindowProcessTest, FirstStartShowsTheDesignedControlsAndTexts) {
    GuiProcess& program = Start();

    EXPECT_EQ(program.Text(program.Window()), "<crypt:bf> Encoder/Decoder for Tavrix");
    struct Expected {
        const char* control;
        const char* text;
    };
    for (const auto& [control, text] : {
             Expected{"lbl1", "Пароль"},
             Expected{"lbl2", "Файл"},
             Expected{"lbl3", "Зашифрован"},
             Expected{"btnEncode", "Шифровать"},
             Expected{"btnDecode", "Расшифровать"},
             Expected{"btnSavePass", "Сохранить пароль"},
             Expected{"edtServerPass", ""},
             Expected{"edtSrcFile", "myproviders\\MyIni.ini"},
             Expected{"edtTrgFile", "myproviders\\MyIni.Key"},
             Expected{"Memo1", ""},
         }) {
        EXPECT_EQ(program.Text(control), text) << control;
    }

    const HWND password = program.Control("edtServerPass");
    EXPECT_NE(Style(password) & ES_PASSWORD, 0);
    // The style alone leaves the choice of character to the edit control, so the asterisk is asked
    // for separately.
    EXPECT_EQ(SendMessageW(password, EM_GETPASSWORDCHAR, 0, 0), L'*');
    const LONG_PTR memo = Style(program.Control("Memo1"));
    // Comparing the masked bits with the whole mask demands all three styles; a test for nonzero
    // would pass with just one of them.
    EXPECT_EQ(memo & (ES_MULTILINE | ES_READONLY | WS_VSCROLL),
              ES_MULTILINE | ES_READONLY | WS_VSCROLL);
    EXPECT_EQ(program.Close(), 0U);
}

TEST_F(WindowProcessTest, ControlsSitWhereDesignedAndThePaneFollowsTheWindow) {
    GuiProcess& program = Start();
    const HWND window = program.Window();
    const unsigned dpi = DpiOf(window);
    const auto scaled = [dpi](int pixels) { return Scaled(pixels, dpi); };

    // At its designed place, unless that leaves part of it outside the work area: then moved in
    // by the least distance. Wine's display without a screen is 1024 x 768, which cuts off the
    // designed window's right edge (841 + 377) but not its bottom (501 + 240).
    RECT outer{};
    GetWindowRect(window, &outer);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_NE(GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor), 0);
    const RECT& work = monitor.rcWork;
    // The smaller of the designed left edge and the last one that still fits. With a work area of
    // 1024 x 768 and a window of 377 x 240, left is min(841, 1024 - 377) = 647, while top stays
    // min(501, 768 - 240) = 501.
    EXPECT_EQ(outer.left, std::min<LONG>(form::WindowDesign.position.x,
                                         work.right - (outer.right - outer.left)));
    EXPECT_EQ(outer.top, std::min<LONG>(form::WindowDesign.position.y,
                                        work.bottom - (outer.bottom - outer.top)));
    EXPECT_LE(outer.right, work.right) << "work area " << work.right << " x " << work.bottom;
    // Demands a display too narrow for the designed place. On a wider one the checks above would
    // hold without any move, so the test fails here rather than pass with the move unseen.
    EXPECT_LT(work.right, form::WindowDesign.position.x + (outer.right - outer.left))
        << "no move seen";
    EXPECT_LE(outer.bottom, work.bottom);
    const RECT client = ClientRect(window);
    EXPECT_EQ(client.right, scaled(form::WindowDesign.clientSize.width));
    EXPECT_EQ(client.bottom, scaled(form::WindowDesign.clientSize.height));

    // Boxes keep their designed place in their panel; the panels stack from the top.
    for (const char* name : {"edtServerPass", "edtSrcFile", "edtTrgFile", "PnlTop", "Panel1"}) {
        const HWND control = program.Control(name);
        // The name must be in form::Controls, because the found element is used without a check
        // for the end of the table.
        const auto& designed =
            std::find_if(form::Controls.begin(), form::Controls.end(), [&](const auto& c) {
                return c.name == name;
            })->bounds;
        const RECT actual = RectIn(control, GetParent(control));
        EXPECT_EQ(actual.left, scaled(designed.left)) << name;
        EXPECT_EQ(actual.top, scaled(designed.top)) << name;
        // Widths are not compared in this loop; for Panel1 the right edge is checked against the
        // client area below.
        EXPECT_EQ(actual.bottom - actual.top, scaled(designed.height)) << name;
    }

    // The pane takes the rest of the client area, at the designed size and after a resize.
    const auto expectPaneFills = [&](const char* when) {
        const RECT area = ClientRect(window);
        const RECT pane = RectIn(program.Control("Memo1"), window);
        EXPECT_EQ(pane.left, 0) << when;
        // The pane's top edge stays at design pixel 97 after the resize too, so any added height
        // goes to the pane and not to the panels.
        EXPECT_EQ(pane.top, scaled(97)) << when;
        EXPECT_EQ(pane.right, area.right) << when;
        EXPECT_EQ(pane.bottom, area.bottom) << when;
        EXPECT_EQ(RectIn(program.Control("Panel1"), window).right, area.right) << when;
    };
    expectPaneFills("as designed");
    // The size given is that of the outer window, so the client area comes out smaller than 600 x
    // 450. Without SWP_ASYNCWINDOWPOS the call waits for the program's window to handle the
    // change, so the new layout can be measured at once.
    SetWindowPos(window, nullptr, 0, 0, scaled(600), scaled(450),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    expectPaneFills("grown");
    // The client rectangle was taken before the resize. Had the window not grown, the second pane
    // check would only have repeated the first.
    EXPECT_GT(ClientRect(window).bottom, client.bottom);
    EXPECT_EQ(program.Close(), 0U);
}

TEST_F(WindowProcessTest, TabVisitsThePaneTheBoxesThenTheButtons) {
    GuiProcess& program = Start();
    const std::vector<std::string> expected{"Memo1",      "edtServerPass", "edtSrcFile",
                                            "edtTrgFile", "btnEncode",     "btnDecode",
                                            "btnSavePass"};
    std::vector<std::string> visited;
    HWND stop = program.Control("Memo1");
    // One step more than there are stops: seven controls are recorded in steps one to seven, and
    // the eighth shows that the order wraps round to the pane.
    for (std::size_t i = 0; i < expected.size() + 1; ++i) {
        visited.emplace_back(ControlName(GetDlgCtrlID(stop)));
        // FALSE asks for the next stop; TRUE would walk backwards.
        stop = GetNextDlgTabItem(program.Window(), stop, FALSE);
    }
    std::vector<std::string> cycle = expected;
    cycle.push_back("Memo1"); // and round again
    EXPECT_EQ(visited, cycle);
}

TEST_F(WindowProcessTest, StoredServerPasswordFillsTheMaskedBox) {
    // Stored as the earlier installations stored it: the bytes in the password code page.
    OpenTermReg()->SetServerPass(PasswordBytes("секрет 1"));
    // Started only now, because the password has to be in the store before the program fills its
    // boxes. The test process reaches the same store through the environment that the fixture set.
    GuiProcess& program = Start();
    EXPECT_EQ(program.Text("edtServerPass"), "секрет 1");
    EXPECT_EQ(program.Close(), 0U);
}

// Source and target are given together or both left empty: the test looks at the source alone when
// it decides whether to fill the two boxes.
struct RoundTrip {
    const char* name;
    const char* password;
    const char* source; // empty: the box's default
    const char* target;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const RoundTrip& trip, std::ostream* out) {
    *out << trip.name;
}

// Adds the parameter to the fixture, so each round trip also gets a store and a folder of its own.
class EncryptDecryptTest : public WindowProcessTest,
                           public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(EncryptDecryptTest, EncryptThenDecryptRestoresTheFileAndReportsEachStep) {
    const RoundTrip& trip = GetParam();
    // Looks at the first character, which is the terminating zero for an empty string, and so
    // picks the default path.
    const std::string source = *trip.source ? trip.source : "myproviders\\MyIni.ini";
    const std::string target = *trip.target ? trip.target : "myproviders\\MyIni.Key";
    std::filesystem::create_directory(Work() / "myproviders");
    const std::string plain = "[Main]\r\nServer=сервер\r\n";
    // The literals are UTF-8, while a path made from a plain narrow string on Windows is read in
    // the system's code page; u8path keeps the Cyrillic names right.
    const auto sourceFile = Work() / std::filesystem::u8path(source);
    const auto targetFile = Work() / std::filesystem::u8path(target);
    WriteBytes(sourceFile, plain);

    GuiProcess& program = Start();
    program.SetText("edtServerPass", trip.password);
    // With the default paths the boxes are left untouched, so the run also proves that the texts
    // they start with work as they stand.
    if (*trip.source) {
        program.SetText("edtSrcFile", source);
        program.SetText("edtTrgFile", target);
    }
    program.Click("btnEncode");
    const std::string encrypted = "Файл " + source + " успешно зашифрован как " + target + "\r\n";
    EXPECT_EQ(program.Text("Memo1"), encrypted);
    // The marker is ten characters long, and only it is compared; the bytes after it are tested by
    // decrypting them.
    EXPECT_EQ(ReadBytes(targetFile).substr(0, 10), "<crypt:bf>");

    // With the source gone, the content read at the end can only have come from the decryption.
    std::filesystem::remove(sourceFile);
    program.Click("btnDecode");
    // The pane keeps the earlier report, so the second line is expected after the first.
    EXPECT_EQ(program.Text("Memo1"),
              encrypted + "Файл " + target + " успешно расшифрован как " + source + "\r\n");
    EXPECT_EQ(ReadBytes(sourceFile), plain);
    EXPECT_EQ(program.Close(), 0U);
}

// The last argument builds the test names from the entries. GoogleTest wants them unique and made
// of letters, digits and underscores, which a path would not be.
INSTANTIATE_TEST_SUITE_P(Paths, EncryptDecryptTest,
                         ::testing::Values(RoundTrip{"DefaultBoxes", "pw", "", ""},
                                           RoundTrip{"CyrillicNamesAndPassword", "пароль",
                                                     "Настройки.ini", "Настройки.Key"}),
                         [](const auto& trip) { return std::string(trip.param.name); });

// Three starts over one store: the first saves, the second sees the password and deletes it, the
// third finds nothing. The inner blocks end the life of each reference before the next Start
// replaces the program behind it.
TEST_F(WindowProcessTest, SavedPasswordIsOfferedAtTheNextStartAndAnEmptyBoxDeletesIt) {
    {
        GuiProcess& program = Start();
        program.SetText("edtServerPass", "новый");
        program.Click("btnSavePass");
        EXPECT_EQ(program.Text("Memo1"), "");
        EXPECT_EQ(program.Text("edtServerPass"), "новый");
        EXPECT_EQ(program.Close(), 0U);
    }
    {
        GuiProcess& program = Start();
        EXPECT_EQ(program.Text("edtServerPass"), "новый");
        program.SetText("edtServerPass", "");
        program.Click("btnSavePass");
        EXPECT_EQ(program.Close(), 0U);
    }
    GuiProcess& program = Start();
    EXPECT_EQ(program.Text("edtServerPass"), "");
    std::string stored;
    // An empty box could also come from a stored empty password, so the store itself is asked
    // whether anything is left.
    EXPECT_FALSE(OpenTermReg()->GetServerPass(stored));
    EXPECT_EQ(program.Close(), 0U);
}

// Explorer's "Open in" verb starts the program with the file quoted as its one argument.
TEST_F(WindowProcessTest, FileGivenOnTheCommandLineFillsTheBoxes) {
    WriteBytes(Work() / u8"терминал 1.Key", "<crypt:bf>sealed bytes");
    // The name holds a space, so an argument cut at the blank would not give the full name in the
    // boxes.
    const GuiProcess& program = Start(L"терминал 1.Key");
    EXPECT_EQ(program.Text("edtSrcFile"), "терминал 1.ini");
    EXPECT_EQ(program.Text("edtTrgFile"), "терминал 1.Key");
    EXPECT_EQ(program.Text("Memo1"), "");
}

TEST_F(WindowProcessTest, ErrorOfACommandIsShownInABoxAndTheWindowStaysUsable) {
    std::filesystem::create_directory(Work() / "myproviders");
    WriteBytes(Work() / "myproviders" / "MyIni.ini", "x=1\r\n");
    GuiProcess& program = Start();

    // No single-byte code page holds these characters, so the password is refused.
    program.SetText("edtServerPass", "密码");
    program.ClickWithoutWaiting("btnEncode");
    const HWND box = program.WaitForMessageBox();
    // In Russian, like the window's other texts.
    EXPECT_EQ(program.MessageText(box), WindowErrorText(PasswordCodePageError(PasswordCodePage())));
    EXPECT_EQ(GetWindow(box, GW_OWNER), program.Window());
    program.Acknowledge(box);
    EXPECT_FALSE(std::filesystem::exists(Work() / "myproviders" / "MyIni.Key"));
    EXPECT_EQ(program.Text("Memo1"), "");

    program.SetText("edtServerPass", "pw");
    program.Click("btnEncode");
    EXPECT_EQ(program.Text("Memo1"),
              "Файл myproviders\\MyIni.ini успешно зашифрован как myproviders\\MyIni.Key\r\n");
    EXPECT_EQ(program.Close(), 0U);
}

} // namespace
} // namespace cryptbf::gui::win32::test
