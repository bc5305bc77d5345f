/*
 * Builds an enlarged picture of a spin control by reading the pixels of the field and of its two
 * arrows separately, pasting the arrows in at their places and scaling the result by repeating
 * pixels.
 */
#pragma once

// Pictures of a spin control for the eye: its backing store with its arrows' pasted in (their
// panes keep their own), enlarged so that single pixels show.

#include <cstdint>

#include "ui/down_arrow_button.h"
#include "ui/spin_control.h"
#include "ui/up_arrow_button.h"
#include "xvt/testing.h"

namespace kestrel::ui_tests {

// Clips pixel by pixel, so a part that reaches beyond the target is cut off and no byte outside
// its rgb is written.
inline void Paste(xvt_test::Pixels& into, const xvt_test::Pixels& part, int32_t left, int32_t top) {
    for (int32_t y = 0; y < part.height; ++y) {
        for (int32_t x = 0; x < part.width; ++x) {
            int32_t tx = left + x;
            int32_t ty = top + y;
            if (tx < 0 || ty < 0 || tx >= into.width || ty >= into.height) {
                continue;
            }
            // Rows lie one after the other, 3 bytes a pixel: in a picture 10 wide, x 2 and y 1
            // start at (10 + 2) x 3 = 36.
            for (int32_t c = 0; c < 3; ++c) {
                into.rgb[static_cast<std::size_t>((ty * into.width + tx) * 3 + c)] =
                    part.rgb[static_cast<std::size_t>((y * part.width + x) * 3 + c)];
            }
        }
    }
}

inline xvt_test::Pixels Enlarged(const xvt_test::Pixels& px, int32_t factor) {
    xvt_test::Pixels out;
    out.width = px.width * factor;
    out.height = px.height * factor;
    out.rgb.resize(static_cast<std::size_t>(out.width * out.height * 3));
    for (int32_t y = 0; y < out.height; ++y) {
        for (int32_t x = 0; x < out.width; ++x) {
            for (int32_t c = 0; c < 3; ++c) {
                // Integer division repeats pixels: with factor 4, output columns 0 to 3 read
                // source column 0 and column 4 reads column 1.
                out.rgb[static_cast<std::size_t>((y * out.width + x) * 3 + c)] =
                    px.rgb[static_cast<std::size_t>(((y / factor) * px.width + x / factor) * 3 +
                                                    c)];
            }
        }
    }
    return out;
}

// The field as it shows, four times the size.
inline xvt_test::Pixels PictureOf(const SpinControl& field) {
    xvt_test::Pixels px = xvt_test::ReadPixels(field.Window());
    for (const WindowBase* arrow : {static_cast<const WindowBase*>(field.UpButton()),
                                    static_cast<const WindowBase*>(field.DownButton())}) {
        RCT at{};
        xvt_vobj_get_outer_rect(arrow->Window(), &at);
        Paste(px, xvt_test::ReadPixels(arrow->Window()), at.left, at.top);
    }
    return Enlarged(px, 4);
}

}  // namespace kestrel::ui_tests
