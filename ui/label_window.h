#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ui/rect.h"
#include "ui/window_base.h"

namespace kestrel {

// Text alignments of LabelWindow::DrawText.
inline constexpr int32_t kAlignLeft = 0;
inline constexpr int32_t kAlignRight = 1;
inline constexpr int32_t kAlignCentre = 2;

// Where a text of the width starts in [left, right) for the alignment; any other alignment is
// left.
int32_t AlignedTextX(int32_t alignment, int32_t left, int32_t right, int32_t textWidth);

// The longest start of the text whose width (by `widthOf`) is at most `width`: a text drawn in a
// box of that width never reaches past it. Empty when not even one character fits.
std::string CutToWidth(std::string_view text, int32_t width,
                       const std::function<int32_t(std::string_view)>& widthOf);

// A window that draws aligned texts.
class LabelWindow : public WindowBase {
  public:
    LabelWindow(Observable* owner, const Rect& rect, WINDOW parent, int32_t type, const char* title,
                int32_t menu, uint32_t flags, EVENT_MASK mask);

    // Draws the text on a baseline at the rectangle's top + LineHeight - Descent. A fill colour
    // of 0 keeps the current background behind the text. Leaves the window's own tools set.
    virtual void DrawText(const char* text, const Rect& rect, COLOR textColour, int32_t alignment,
                          COLOR fillColour);
    // The text cut to what fits in `width` pixels of the window's font.
    std::string FitText(std::string_view text, int32_t width) const;
};

}  // namespace kestrel
