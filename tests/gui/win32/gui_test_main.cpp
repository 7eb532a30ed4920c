// The window tests measure windows in the monitor's real pixels, as the program draws them.
#include "gui/win32/dpi.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    cryptbf::gui::win32::BecomeDpiAware();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
