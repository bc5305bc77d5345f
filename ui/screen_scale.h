#pragma once

#include <cstdint>

#include "ui/font_owner.h"
#include "ui/scale_arithmetic.h"

namespace kestrel {

// A font owner whose font is the character cell of a layout designed at 96 dpi, shrunk to the
// screen it runs on and never grown beyond the design.
class ScreenScale : public FontOwner {
  public:
    ScreenScale(int32_t designHeight, int32_t designWidth, int32_t lines, int32_t columns,
                bool variablePitch);

    // The screen as the toolkit reports it now: its size, the frame attributes, the dpi and the
    // system font's cell (all zero where the layer does not run).
    static ScreenMetrics CurrentScreen();
};

}  // namespace kestrel
