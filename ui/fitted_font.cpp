/*
 * Turns a box size and a line and column count into a font cell, using the current screen's system
 * font metrics, and keeps the resulting font.
 */
#include "ui/fitted_font.h"

#include "ui/scale_arithmetic.h"
#include "ui/screen_scale.h"

namespace kestrel {

FittedFont::FittedFont(int32_t height, int32_t width, int32_t lines, int32_t columns,
                       bool variablePitch, bool exact) {
    ScreenMetrics screen = ScreenScale::CurrentScreen();
    FittedCell cell = ComputeFittedCell(height, width, lines, columns, exact,
                                        screen.systemFontHeight, screen.systemFontWidth);
    // MakeFont returns the font without keeping it; SetNativeFont takes ownership.
    SetNativeFont(MakeFont(cell.height, cell.width, variablePitch));
}

}  // namespace kestrel
