/*
 * Derives character cells, shrink percentages and scaled rectangles from plain integers, keeping
 * no state between calls. Sizes are scaled through MulDiv, so rounding and overflow are handled in
 * one place. ComputeScreenCell and DialogScale both measure the room RoomPercent grants, less the
 * frames, and take the tighter of height and width. ResizeAndCentre and ScaleControl then apply
 * per cents passed in by the caller.
 */
#include "ui/scale_arithmetic.h"

#include <algorithm>
#include <limits>

namespace kestrel {

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) {
        return -1;
    }
    // Two 32-bit factors give at most 2^62 in magnitude, so neither the product nor the half
    // divisor added later can overflow.
    int64_t product = static_cast<int64_t>(a) * b;
    int64_t divisor = c;
    bool negative = (product < 0) != (divisor < 0);
    int64_t p = product < 0 ? -product : product;
    int64_t d = divisor < 0 ? -divisor : divisor;
    // The signs are taken off first because integer division truncates toward zero. Adding half
    // the divisor then rounds: 7 * 1 / 2 becomes (7 + 1) / 2 = 4, and -7 gives -4.
    int64_t q = (p + d / 2) / d;
    if (negative) {
        q = -q;
    }
    if (q > std::numeric_limits<int32_t>::max() || q < std::numeric_limits<int32_t>::min()) {
        return -1;
    }
    return static_cast<int32_t>(q);
}

int32_t RoomPercent(int32_t screenWidth) {
    return screenWidth == 640 ? 99 : 90;
}

namespace {

int32_t RoundedCell(int32_t size, int32_t count) {
    if (count <= 0 || size <= 0) {
        return 0;
    }
    // Rounds a positive quotient to the nearest: 100 pixels over 8 cells is 12.5 and gives 13.
    return static_cast<int32_t>(static_cast<double>(size) / count + 0.5);
}

}  // namespace

ScreenCell ComputeScreenCell(const ScreenMetrics& s, const DesignSize& design) {
    ScreenCell cell;
    cell.percent = RoomPercent(s.screenWidth);
    int32_t roomHeight = MulDiv(s.screenHeight, cell.percent, 100) - 2 * s.frameHeight -
                         s.menuHeight - s.titleHeight;
    int32_t roomWidth = MulDiv(s.screenWidth, cell.percent, 100) - 2 * s.frameWidth;
    int32_t designWidth = MulDiv(design.width, s.dpiX, 96);
    int32_t designHeight = MulDiv(design.height, s.dpiY, 96);
    // The tighter direction decides, so the layout keeps its proportions. Room for 900 x 1800
    // pixels and a design of 1200 x 1600 give 75 and 113, hence 75; the 100 keeps a large screen
    // from enlarging the design.
    cell.scale =
        std::min({MulDiv(roomHeight, 100, designHeight), MulDiv(roomWidth, 100, designWidth), 100});
    int32_t scaledWidth = MulDiv(designWidth, cell.scale, 100);
    int32_t scaledHeight = MulDiv(designHeight, cell.scale, 100);
    cell.height = std::min(RoundedCell(scaledHeight, design.lines), s.systemFontHeight);
    cell.width = std::min(RoundedCell(scaledWidth, design.columns), s.systemFontWidth);
    // RoundedCell never goes below 0, so this matters only when the system font size is negative.
    cell.height = std::max(cell.height, 0);
    cell.width = std::max(cell.width, 0);
    // The cell of this screen at 100 %: the layout's widths shrink by the narrowed cell, and
    // the texts must shrink as much (rounded down, so that they never need more).
    int32_t unscaledWidth = std::min(RoundedCell(designWidth, design.columns), s.systemFontWidth);
    cell.fontHeight = cell.height;
    // The test also guarantees a divisor above 0. With a cell 13 high and 6 wide against 8
    // unscaled, the font height is 13 * 6 / 8 = 9.
    if (cell.width > 0 && cell.width < unscaledWidth) {
        cell.fontHeight = cell.height * cell.width / unscaledWidth;
    }
    return cell;
}

int32_t DialogScale(const DialogFrame& f, int32_t clientHeight, int32_t clientWidth) {
    if (clientHeight <= 0 || clientWidth <= 0) {
        return 100;
    }
    int32_t percent = RoomPercent(f.screenWidth);
    int32_t roomHeight = MulDiv(f.screenHeight, percent, 100) - 2 * f.frameHeight - f.titleHeight;
    int32_t roomWidth = MulDiv(f.screenWidth, percent, 100) - 2 * f.frameWidth;
    return std::min(
        {MulDiv(roomHeight, 100, clientHeight), MulDiv(roomWidth, 100, clientWidth), 100});
}

Rect ResizeAndCentre(const DialogFrame& f, const Rect& client, uint32_t flags, int32_t horizontal,
                     int32_t vertical) {
    int32_t height = client.Height();
    int32_t width = client.Width();
    int32_t top = client.top;
    int32_t left = client.left;
    if (flags & kScaleSize) {
        height = MulDiv(height, vertical, 100);
        width = MulDiv(width, horizontal, 100);
    }
    // Centring comes after the scaling because it needs the final height and width.
    if (flags & kScaleCentre) {
        top = (f.screenHeight + 2 * f.frameHeight + f.titleHeight - height) / 2;
        left = (f.screenWidth + 2 * f.frameWidth - width) / 2;
    }
    return Rect{top, left, top + height, left + width};
}

Rect ScaleControl(const Rect& outer, int32_t height, int32_t width, uint32_t flags,
                  int32_t horizontal, int32_t vertical, int32_t fontHeight) {
    if (flags == 0) {
        return outer;
    }
    int32_t top = outer.top;
    int32_t left = outer.left;
    if (flags & kScalePosition) {
        top = MulDiv(top, vertical, 100);
        left = MulDiv(left, horizontal, 100);
    }
    if (flags & kScaleSize) {
        height = MulDiv(height, vertical, 100);
        width = MulDiv(width, horizontal, 100);
    }
    // Applies for any flags other than 0, even when the size itself is not scaled.
    height = std::max(height, fontHeight);
    return Rect{top, left, top + height, left + width};
}

}  // namespace kestrel

namespace kestrel {

FittedCell ComputeFittedCell(int32_t height, int32_t width, int32_t lines, int32_t columns,
                             bool exact, int32_t systemFontHeight, int32_t systemFontWidth) {
    // Truncation keeps the grid inside the box: 100 pixels for 7 lines give 14, and 7 * 14 = 98. A
    // count of 0 or less gives 0.
    FittedCell cell{lines > 0 ? height / lines : 0, columns > 0 ? width / columns : 0};
    if (!exact) {
        cell.height = std::min(cell.height, systemFontHeight);
        cell.width = std::min(cell.width, systemFontWidth);
    }
    return cell;
}

}  // namespace kestrel
