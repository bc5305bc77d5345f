#include "ui/label_window.h"

namespace kestrel {

int32_t AlignedTextX(int32_t alignment, int32_t left, int32_t right, int32_t textWidth) {
    switch (alignment) {
        case kAlignRight:
            return right - textWidth;
        case kAlignCentre:
            return left + (right - left - textWidth) / 2;
        default:
            return left;
    }
}

LabelWindow::LabelWindow(Observable* owner, const Rect& rect, WINDOW parent, int32_t type,
                         const char* title, int32_t menu, uint32_t flags, EVENT_MASK mask)
    : WindowBase(owner, rect, parent, type, title, menu, flags, mask) {}

int32_t LabelWindow::DrawText(const char* text, const Rect& rect, COLOR textColour,
                              int32_t alignment, COLOR fillColour) {
    WINDOW win = Window();
    if (win == NULL_WIN || text == nullptr) {
        return 0;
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
    return 0;
}

}  // namespace kestrel
