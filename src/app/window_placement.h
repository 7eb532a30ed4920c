// Where the main window opens. The designed place suits the screen it was designed on; on a
// smaller screen (1024 x 768, or 800 x 600 on a terminal) it leaves part of the window, buttons
// included, where nobody can reach it. The window therefore keeps its designed place unless some
// of it would fall outside the work area (the screen less the task bar and docks), and is then
// moved the least distance that brings all of it inside.
#pragma once

#include "app/form_layout.h"

namespace cryptbf::form {

// The top-left corner for a window of outer size `size` that is meant to open at `wanted`, in the
// coordinates of `workArea`. Each axis is moved on its own, by the least amount, which together
// is the shortest move. A window larger than the work area along an axis starts at the area's
// left or top edge there: its caption and first controls stay reachable, the rest can be
// resized into view.
constexpr Point PlaceInside(Point wanted, Size size, Rect workArea) {
    const auto axis = [](int position, int length, int areaStart, int areaLength) {
        if (position + length > areaStart + areaLength) {
            position = areaStart + areaLength - length;
        }
        return position < areaStart ? areaStart : position;
    };
    return {axis(wanted.x, size.width, workArea.left, workArea.width),
            axis(wanted.y, size.height, workArea.top, workArea.height)};
}

} // namespace cryptbf::form
