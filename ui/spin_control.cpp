/*
 * Runs the frame common to fields with two arrows: it creates the arrows, turns step keys into
 * Step calls and prepares the window for drawing. An update event calls the subclass's
 * DrawContent, which can use BeginContent for the background and tools and then InvertColumns for
 * the current segment. That order matters, since InvertColumns draws with whatever mode and brush
 * are set.
 */
#include "ui/spin_control.h"

#include "ui/date_time_segments.h"
#include "ui/down_arrow_button.h"
#include "ui/up_arrow_button.h"

namespace kestrel {

SpinControl::SpinControl(Observable* owner, const Rect& rect, WINDOW parent, int32_t controlId,
                         uint32_t flags)
    : NativeControl(W_CHILD, "", owner, rect, parent, controlId, flags) {
    SetTabStop(true);
}

WINDOW SpinControl::Create() {
    return WindowBase::Create();
}

void SpinControl::OnCreate() {
    ArrowButtonRects rects = ArrowButtonRectsIn(ClientRect());
    // Both arrows are added before CreateChildren runs, and are shown only after it.
    up_ = &AddChild<UpArrowButton>(this, RectFromRct(rects.up), Window());
    down_ = &AddChild<DownArrowButton>(this, RectFromRct(rects.down), Window());
    CreateChildren();
    if ((WindowFlags() & WSF_INVISIBLE) == 0) {
        // Made hidden, the arrows would stay so in a field that is already shown.
        up_->Show();
        down_->Show();
    }
}

int32_t SpinControl::EventHandler(WINDOW win, EVENT* ev) {
    switch (ev->type) {
        case E_FOCUS:
            // Only a repaint for the subclass's focus marks: the form is not told.
            InvalidateAll();
            return 0;
        case E_UPDATE:
            DrawContent(ClientRect());
            return 0;
        case E_CHAR:
            // A key that is no step key falls through to the base handler.
            if (SpinKey key = SpinKeyOf(ev->v.chr.ch); key != SpinKey::None) {
                Step(key == SpinKey::StepDown);
                return 0;
            }
            break;
        default:
            break;
    }
    // Names WindowControl directly, so an override in NativeControl is passed over.
    return WindowControl::EventHandler(win, ev);
}

void SpinControl::TextBand(int32_t& top, int32_t& bottom) const {
    // The qualification is needed: the member of the same name hides the free function.
    TextBandRows rows = kestrel::TextBand(ClientRect().bottom, LineHeight());
    top = rows.top;
    bottom = rows.bottom;
}

bool SpinControl::HasFocusWithin() {
    WINDOW focus = xvt_scr_get_focus_vobj();
    return focus != NULL_WIN && FindDescendant(focus) != nullptr;
}

int32_t SpinControl::BeginContent(const RCT& client, bool& focused) {
    WINDOW win = Window();
    DRAW_CTOOLS tools{};
    xvt_dwin_get_draw_ctools(win, &tools);
    // The hollow pen keeps the background rectangle free of an outline.
    tools.pen = CPEN{1, PAT_HOLLOW, P_SOLID, COLOR_BLACK};
    tools.brush = CBRUSH{PAT_SOLID, COLOR_WHITE};
    tools.mode = M_COPY;
    tools.fore_color = IsEnabled() ? COLOR_BLACK : COLOR_WHITE;
    tools.back_color = COLOR_WHITE;
    tools.opaque_text = TRUE;
    xvt_dwin_set_draw_ctools(win, &tools);
    xvt_dwin_draw_rect(win, &client);
    int32_t baseline = TextBaseline(client.bottom, xvt_dwin_get_font_size(win));
    // Set only after the background is painted, which needs copy mode to cover the old content.
    xvt_dwin_set_draw_mode(win, M_XOR);
    focused = HasFocusWithin();
    // InvertColumns relies on this brush, so call it only when `focused` came back true.
    if (focused) {
        CBRUSH black{PAT_SOLID, COLOR_BLACK};
        xvt_dwin_set_cbrush(win, &black);
    }
    return baseline;
}

void SpinControl::InvertColumns(int32_t left, int32_t right) {
    int32_t top = 0;
    int32_t bottom = 0;
    TextBand(top, bottom);
    RCT box = MakeRect(top, left, bottom, right);
    xvt_dwin_draw_rect(Window(), &box);
}

}  // namespace kestrel
