// Each control of the window carries a command identifier taken from its place in the form's
// table, so the window, its handlers and its tests find a control by its designed name.
#pragma once

#include "app/form_layout.h"

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace cryptbf::gui::win32 {

// Above IDOK (1) and IDCANCEL (2), which the dialog manager sends for Enter and Esc.
inline constexpr int FirstControlId = 100;

constexpr int ControlId(std::string_view name) {
    for (std::size_t i = 0; i < form::Controls.size(); ++i) {
        if (form::Controls[i].name == name) {
            return FirstControlId + static_cast<int>(i);
        }
    }
    throw std::invalid_argument("no control of that name");
}

// The empty name for an identifier that names no control.
constexpr std::string_view ControlName(int id) {
    const int index = id - FirstControlId;
    if (index < 0 || index >= static_cast<int>(form::Controls.size())) {
        return {};
    }
    return form::Controls[static_cast<std::size_t>(index)].name;
}

} // namespace cryptbf::gui::win32
