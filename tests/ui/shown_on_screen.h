#pragma once

// A shown top-level as the display shows it, cut from the screen. Capturing a window with
// nested panes through FLTK's image surface overflows FLTK's clip stack and leaks regions.

#include "xvt/testing.h"
#include "xvt/xvt.h"

namespace kestrel::ui_tests {

inline xvt_test::Pixels ShownOnScreen(WINDOW topwin) {
    xvt_test::Pixels screen = xvt_test::Capture(NULL_WIN);
    RCT outer{};
    xvt_vobj_get_outer_rect(topwin, &outer);
    xvt_test::Pixels out;
    out.width = outer.right - outer.left;
    out.height = outer.bottom - outer.top;
    out.rgb.reserve(static_cast<size_t>(out.width) * out.height * 3);
    for (int32_t y = outer.top; y < outer.bottom; ++y) {
        for (int32_t x = outer.left; x < outer.right; ++x) {
            uint32_t p = screen.At(x, y);
            out.rgb.push_back(static_cast<uint8_t>(p >> 16));
            out.rgb.push_back(static_cast<uint8_t>(p >> 8));
            out.rgb.push_back(static_cast<uint8_t>(p));
        }
    }
    return out;
}

}  // namespace kestrel::ui_tests
