// Where the window opens on screens of several sizes: its designed place where that shows all of
// it, else the nearest place that does.
#include "app/window_placement.h"

#include <ostream>

#include <gtest/gtest.h>

namespace cryptbf::form {
namespace {

struct Case {
    const char* name;
    Rect workArea;
    Point expected;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class PlaceInsideTest : public ::testing::TestWithParam<Case> {};

// The designed window: 385 x 250 at 841, 501.
TEST_P(PlaceInsideTest, KeepsTheDesignedPlaceOrMovesTheLeastIntoTheWorkArea) {
    const Case& c = GetParam();
    const Point placed = PlaceInside(WindowDesign.position, WindowDesign.outerSize, c.workArea);
    EXPECT_EQ(placed.x, c.expected.x);
    EXPECT_EQ(placed.y, c.expected.y);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, PlaceInsideTest,
    ::testing::Values(
        // 841 + 385 = 1226 and 501 + 250 = 751 fit: nothing moves.
        Case{"FullHd", {0, 0, 1920, 1040}, {841, 501}},
        Case{"ExactFit", {0, 0, 1226, 751}, {841, 501}},
        // One pixel short on each side: one pixel back.
        Case{"OnePixelShort", {0, 0, 1225, 750}, {840, 500}},
        Case{"Xga", {0, 0, 1024, 728}, {639, 478}}, Case{"Svga", {0, 0, 800, 600}, {415, 350}},
        // Only the width is short: the top stays where it was designed.
        Case{"NarrowTall", {0, 0, 1024, 1200}, {639, 501}},
        // A task bar along the left and top edges pushes the window right and down.
        Case{"AreaOffsetPastTheDesignedPlace", {900, 520, 1000, 700}, {900, 520}},
        // A second monitor to the left of the main one (negative coordinates).
        Case{"MonitorAtNegativeCoordinates", {-1280, 0, 1280, 984}, {-385, 501}},
        // Too small for the window: it starts at the area's top-left corner, caption in view.
        Case{"SmallerThanTheWindow", {10, 20, 300, 200}, {10, 20}}),
    [](const auto& screen) { return std::string(screen.param.name); });

} // namespace
} // namespace cryptbf::form
