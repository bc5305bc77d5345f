/*
 * Places, cuts and draws single lines of text in a window. DrawText measures the text and lets
 * AlignedTextX turn that width into a start position; FitText feeds the same toolkit measurement
 * into CutToWidth. DrawText itself cuts nothing, so a caller whose text must stay in its box
 * passes it through FitText first.
 */
#include "ui/label_window.h"

namespace kestrel {

int32_t AlignedTextX(int32_t alignment, int32_t left, int32_t right, int32_t textWidth) {
    switch (alignment) {
        case kAlignRight:
            return right - textWidth;
        case kAlignCentre:
            // From 10 to 110 a text 40 wide starts at 10 + 60 / 2 = 40; one 120 wide starts at 0,
            // left of the box.
            return left + (right - left - textWidth) / 2;
        default:
            return left;
    }
}

std::string CutToWidth(std::string_view text, int32_t width,
                       const std::function<int32_t(std::string_view)>& widthOf) {
    if (widthOf(text) <= width) {
        return std::string(text);
    }
    // Widths grow with the length: the longest start that fits, by halving.
    std::size_t fits = 0;
    std::size_t over = text.size();
    // `fits` characters fit and `over` characters do not. With 10 pixels a character, 5 characters
    // and width 34, the pair goes (0,5), (2,5), (3,5), (3,4), and 3 are kept.
    while (over - fits > 1) {
        std::size_t middle = fits + (over - fits) / 2;
        if (widthOf(text.substr(0, middle)) <= width) {
            fits = middle;
        } else {
            over = middle;
        }
    }
    return std::string(text.substr(0, fits));
}

LabelWindow::LabelWindow(Observable* owner, const Rect& rect, WINDOW parent, int32_t type,
                         const char* title, int32_t menu, uint32_t flags, EVENT_MASK mask)
    : WindowBase(owner, rect, parent, type, title, menu, flags, mask) {}

void LabelWindow::DrawText(const char* text, const Rect& rect, COLOR textColour, int32_t alignment,
                           COLOR fillColour) {
    WINDOW win = Window();
    if (win == NULL_WIN || text == nullptr) {
        return;
    }
    DRAW_CTOOLS tools{};
    xvt_dwin_get_draw_ctools(win, &tools);
    tools.fore_color = textColour;
    if (fillColour != 0) {
        tools.back_color = fillColour;
    }
    xvt_dwin_set_draw_ctools(win, &tools);
    xvt_dwin_set_back_color(win, tools.back_color);
    xvt_dwin_set_fore_color(win, tools.fore_color);
    int32_t baseline = rect.top + LineHeight() - Descent();
    int32_t width = xvt_dwin_get_text_width(win, text, -1);
    xvt_dwin_draw_text(win, AlignedTextX(alignment, rect.left, rect.right, width), baseline, text,
                       -1);
    RestoreTools();
}

std::string LabelWindow::FitText(std::string_view text, int32_t width) const {
    WINDOW win = Window();
    if (win == NULL_WIN) {
        return std::string(text);
    }
    return CutToWidth(text, width, [win](std::string_view start) {
        // The start is not null-terminated, so its length is passed.
        return xvt_dwin_get_text_width(win, start.data(), static_cast<int32_t>(start.size()));
    });
}

}  // namespace kestrel
