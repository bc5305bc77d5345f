#pragma once

// The arithmetic of screen scaling and dialog shrinking, apart from the toolkit calls, so that
// it is tested without a display.

#include <cstdint>

#include "ui/rect.h"

namespace kestrel {

// a * b / c with a 64-bit product, rounded to the nearest integer (halves away from zero);
// -1 when c is 0 or the result does not fit 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// How much of the screen a layout may take, per cent: all but a border on the smallest screen.
int32_t RoomPercent(int32_t screenWidth);

// What the screen scale is derived from: the screen, the toolkit's frame sizes (attributes 500,
// 501, 506, 507), the logical dpi and the system font's cell.
struct ScreenMetrics {
    int32_t screenHeight = 0;
    int32_t screenWidth = 0;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    int32_t menuHeight = 0;
    int32_t titleHeight = 0;
    int32_t dpiX = 96;
    int32_t dpiY = 96;
    int32_t systemFontHeight = 0;
    int32_t systemFontWidth = 0;
};

// A layout designed at 96 dpi: its size in pixels and the character grid it holds.
struct DesignSize {
    int32_t height = 0;
    int32_t width = 0;
    int32_t lines = 0;
    int32_t columns = 0;
};

struct ScreenCell {
    int32_t percent = 0;  // room taken of the screen
    int32_t scale = 0;    // per cent of the design size, at most 100
    int32_t height = 0;   // character cell, never above the system font's
    int32_t width = 0;
    // The height of the font made for the cell. The toolkit sizes a font by its height alone,
    // so a cell narrowed below the unscaled one gets a font lowered in proportion; otherwise
    // the texts would keep their width while the layout, counted in cells, shrinks.
    int32_t fontHeight = 0;
};

ScreenCell ComputeScreenCell(const ScreenMetrics& screen, const DesignSize& design);

// A dialog's screen: its size and the dialog frame (attributes 502, 503, 507).
struct DialogFrame {
    int32_t screenHeight = 0;
    int32_t screenWidth = 0;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    int32_t titleHeight = 0;
};

// The per cent a dialog with this client size is shrunk to so that it fits the room, at most
// 100. An empty client keeps 100 (there is nothing to divide by).
int32_t DialogScale(const DialogFrame& frame, int32_t clientHeight, int32_t clientWidth);

// Flags of the resize and of the control scaling.
inline constexpr uint32_t kScaleSize = 0x1;
inline constexpr uint32_t kScalePosition = 0x2;
inline constexpr uint32_t kScaleCentre = 0x4;

// Where a dialog whose client rectangle is `client` goes: sized by the per cents (kScaleSize)
// and centred on the screen (kScaleCentre).
Rect ResizeAndCentre(const DialogFrame& frame, const Rect& client, uint32_t flags,
                     int32_t horizontal, int32_t vertical);

// Where a control goes: its position from `outer` scaled (kScalePosition), its size
// (`height` x `width`) scaled (kScaleSize) and raised to the font height when smaller. Flags 0
// leave `outer` as it is.
Rect ScaleControl(const Rect& outer, int32_t height, int32_t width, uint32_t flags,
                  int32_t horizontal, int32_t vertical, int32_t fontHeight);

}  // namespace kestrel

namespace kestrel {

// The cell that fits `lines` x `columns` into a box (truncating), capped at the system font's
// cell unless `exact`.
struct FittedCell {
    int32_t height = 0;
    int32_t width = 0;
};
FittedCell ComputeFittedCell(int32_t height, int32_t width, int32_t lines, int32_t columns,
                             bool exact, int32_t systemFontHeight, int32_t systemFontWidth);

}  // namespace kestrel
