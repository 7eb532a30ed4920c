// The main window as designed, as plain data: every window toolkit (Qt on Linux, Win32 controls
// on Windows) builds the same window from it, so names, captions, positions and tab order are
// written down once.
//
// Positions are in pixels at the design resolution (96 pixels per inch), relative to the
// control's parent. Texts are UTF-8.
#pragma once

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <vector>

namespace cryptbf::form {

enum class Kind { Memo, Panel, Label, Edit, Button };

// How a control follows its parent's size. Top: stacked at the top by designed top edge,
// stretched across, designed height kept. Client: takes whatever the others leave.
enum class Align { None, Top, Client };

enum class Echo { Plain, Masked };
enum class Access { ReadWrite, ReadOnly };

struct Rect {
    int left;
    int top;
    int width;
    int height;
};

struct Size {
    int width;
    int height;
};

struct Point {
    int x;
    int y;
};

// Labels and panels take no tab stop of their own; a panel passes the Tab key on to its children.
inline constexpr int NoTabOrder = -1;

struct Control {
    std::string_view name;
    Kind kind;
    std::string_view parent; // empty: the window itself
    Rect bounds;
    int tabOrder;          // among the parent's children
    std::string_view text; // caption, or the initial text of a box
    Align align = Align::None;
    Echo echo = Echo::Plain;
    Access access = Access::ReadWrite;
};

struct Font {
    // The designed face; where it does not exist the toolkit's default face stands in.
    std::string_view family;
    int pointSize;
    // Character height at the design resolution (96 pixels per inch).
    int pixelHeight;
};

struct Window {
    std::string_view name;
    std::string_view caption;
    Point position;
    Size outerSize; // with the frame, as the designer saw it
    Size clientSize;
    int pixelsPerInch;
    Font font;
    // Shown for each character of a masked box.
    char maskCharacter;
};

#ifdef _WIN32
inline constexpr char PathSeparator = '\\';
#else
inline constexpr char PathSeparator = '/';
#endif

inline constexpr std::string_view DefaultSourcePath =
    PathSeparator == '/' ? "myproviders/MyIni.ini" : "myproviders\\MyIni.ini";
inline constexpr std::string_view DefaultProtectedPath =
    PathSeparator == '/' ? "myproviders/MyIni.Key" : "myproviders\\MyIni.Key";

inline constexpr Window WindowDesign{
    .name = "fmMain",
    .caption = "<crypt:bf> Encoder/Decoder for Tavrix",
    .position = {841, 501},
    .outerSize = {385, 250},
    .clientSize = {369, 211},
    .pixelsPerInch = 96,
    // 8 points: at the toolkits' usual 9 points "Сохранить пароль" no longer fits its button.
    .font = {.family = "MS Sans Serif", .pointSize = 8, .pixelHeight = 11},
    .maskCharacter = '*',
};

// In the order the window creates them.
inline constexpr std::array Controls{
    Control{.name = "Memo1",
            .kind = Kind::Memo,
            .parent = "",
            .bounds = {0, 97, 369, 114},
            .tabOrder = 0,
            .text = "",
            .align = Align::Client,
            .access = Access::ReadOnly},
    Control{.name = "Panel1",
            .kind = Kind::Panel,
            .parent = "",
            .bounds = {0, 25, 369, 72},
            .tabOrder = 1,
            .text = "",
            .align = Align::Top},
    Control{.name = "lbl1",
            .kind = Kind::Label,
            .parent = "Panel1",
            .bounds = {0, 2, 38, 13},
            .tabOrder = NoTabOrder,
            .text = "Пароль"},
    Control{.name = "lbl2",
            .kind = Kind::Label,
            .parent = "Panel1",
            .bounds = {0, 24, 29, 13},
            .tabOrder = NoTabOrder,
            .text = "Файл"},
    Control{.name = "lbl3",
            .kind = Kind::Label,
            .parent = "Panel1",
            .bounds = {0, 48, 65, 13},
            .tabOrder = NoTabOrder,
            .text = "Зашифрован"},
    Control{.name = "edtServerPass",
            .kind = Kind::Edit,
            .parent = "Panel1",
            .bounds = {88, 0, 169, 21},
            .tabOrder = 0,
            .text = "",
            .echo = Echo::Masked},
    Control{.name = "edtSrcFile",
            .kind = Kind::Edit,
            .parent = "Panel1",
            .bounds = {88, 24, 169, 21},
            .tabOrder = 1,
            .text = DefaultSourcePath},
    Control{.name = "edtTrgFile",
            .kind = Kind::Edit,
            .parent = "Panel1",
            .bounds = {88, 48, 169, 21},
            .tabOrder = 2,
            .text = DefaultProtectedPath},
    Control{.name = "PnlTop",
            .kind = Kind::Panel,
            .parent = "",
            .bounds = {0, 0, 369, 25},
            .tabOrder = 2,
            .text = "",
            .align = Align::Top},
    Control{.name = "btnEncode",
            .kind = Kind::Button,
            .parent = "PnlTop",
            .bounds = {0, 0, 105, 21},
            .tabOrder = 0,
            .text = "Шифровать"},
    Control{.name = "btnDecode",
            .kind = Kind::Button,
            .parent = "PnlTop",
            .bounds = {112, 0, 105, 21},
            .tabOrder = 1,
            .text = "Расшифровать"},
    Control{.name = "btnSavePass",
            .kind = Kind::Button,
            .parent = "PnlTop",
            .bounds = {224, 0, 105, 21},
            .tabOrder = 2,
            .text = "Сохранить пароль"},
};

// The children of parent (empty: the window) in tab order; those without a tab stop last, in
// creation order.
inline std::vector<const Control*> ChildrenByTabOrder(std::string_view parent) {
    std::vector<const Control*> children;
    for (const auto& control : Controls) {
        if (control.parent == parent) {
            children.push_back(&control);
        }
    }
    std::stable_sort(children.begin(), children.end(), [](const Control* a, const Control* b) {
        const auto key = [](const Control* c) {
            return c->tabOrder == NoTabOrder ? static_cast<int>(Controls.size()) : c->tabOrder;
        };
        return key(a) < key(b);
    });
    return children;
}

namespace detail {
inline void AppendTabStops(std::string_view parent, std::vector<const Control*>& stops) {
    for (const Control* child : ChildrenByTabOrder(parent)) {
        if (child->kind == Kind::Panel) {
            AppendTabStops(child->name, stops);
        } else if (child->tabOrder != NoTabOrder) {
            stops.push_back(child);
        }
    }
}
} // namespace detail

// The controls in the order the Tab key visits them: the window's children by tab order, and
// inside each panel its children by their own tab order.
inline std::vector<const Control*> TabSequence() {
    std::vector<const Control*> stops;
    detail::AppendTabStops("", stops);
    return stops;
}

// The controls aligned to the top, in the order they stack from the top edge down.
inline std::vector<const Control*> TopAlignedStack() {
    std::vector<const Control*> stack;
    for (const auto& control : Controls) {
        if (control.parent.empty() && control.align == Align::Top) {
            stack.push_back(&control);
        }
    }
    std::stable_sort(stack.begin(), stack.end(), [](const Control* a, const Control* b) {
        return a->bounds.top < b->bounds.top;
    });
    return stack;
}

// The room a control has to its right, in design pixels, before it would run into a sibling
// beside it (the largest int when none is there): a control that grows to fit its text stops there.
inline int RoomToTheRight(const Control& control) {
    int room = std::numeric_limits<int>::max();
    const auto& mine = control.bounds;
    for (const auto& other : Controls) {
        const auto& theirs = other.bounds;
        const bool sameRow =
            theirs.top < mine.top + mine.height && mine.top < theirs.top + theirs.height;
        if (other.parent == control.parent && sameRow && theirs.left > mine.left) {
            room = std::min(room, theirs.left - mine.left);
        }
    }
    return room;
}

} // namespace cryptbf::form
