/*
 * Runs a push button that repeats while held, by feeding window events to a RepeatPress and
 * carrying out the effects it returns. EventHandler routes mouse and timer events to the press,
 * and Apply turns the resulting RepeatEffects into toolkit calls, with Step left to the derived
 * class. The press has already changed state when Apply runs, so drawing and Step see the new
 * IsPressed and IsInside. Drawing builds the face from one-pixel lines and picks the raised or
 * sunken look from IsInside.
 */
#include "ui/repeat_button.h"

#include <initializer_list>

namespace kestrel {

namespace {

constexpr COLOR kGrey = 0x09808080;
constexpr COLOR kLightGrey = 0x0AC0C0C0;

void SetPen(WINDOW win, COLOR colour) {
    CPEN pen{1, PAT_SOLID, P_SOLID, colour};
    xvt_dwin_set_cpen(win, &pen);
}

// The toolkit's lines leave out their end point; so does the polyline.
void Polyline(WINDOW win, std::initializer_list<PNT> points) {
    // Needs at least one point, as the first is read unchecked. Each segment starts on the pixel
    // the one before left out, so joints are drawn once and only the very last point stays
    // unpainted.
    const PNT* p = points.begin();
    xvt_dwin_draw_set_pos(win, *p);
    for (++p; p != points.end(); ++p) {
        xvt_dwin_draw_line(win, *p);
    }
}

}  // namespace

RepeatButton::RepeatButton(Observable* owner, const Rect& rect, WINDOW parent, int32_t type,
                           const char* title, int32_t menu, uint32_t flags, EVENT_MASK mask)
    : WindowBase(owner, rect, parent, type, title, menu, flags, mask) {}

RepeatButton::~RepeatButton() {
    // OnDestroy can ask only for these two effects. If E_DESTROY came first, the press is already
    // cleared and neither is set, so nothing is stopped or released twice.
    RepeatEffects effects = press_.OnDestroy();
    if (effects.stopTimer) {
        timer_.Stop();
    }
    if (effects.releasePointer) {
        xvt_win_release_pointer();
    }
}

int32_t RepeatButton::EventHandler(WINDOW win, EVENT* ev) {
    switch (ev->type) {
        case E_UPDATE:
            Draw(ClientRect());
            return 0;
        case E_MOUSE_DOWN:
        case E_MOUSE_DBL:  // the second press of a quick double click is a press too
            OnMouseDown(ev->v.mouse.where, ev->v.mouse.shift, ev->v.mouse.control,
                        ev->v.mouse.button);
            return 0;
        case E_MOUSE_MOVE:
            OnMouseMove(ev->v.mouse.where);
            return 0;
        case E_MOUSE_UP:
            OnMouseUp(ev->v.mouse.where, ev->v.mouse.shift, ev->v.mouse.control,
                      ev->v.mouse.button);
            return 0;
        case E_TIMER:
            Apply(press_.OnTimer());
            return 0;
        case E_DESTROY: {
            // The layer drops the window's timers and trap itself; the press must forget them,
            // or deleting the object later would release a trap someone else holds by then.
            (void)press_.OnDestroy();
            timer_ = RepeatTimer{};
            // Unlike the events above, this one goes on to WindowBase as well.
            break;
        }
        default:
            break;
    }
    return WindowBase::EventHandler(win, ev);
}

void RepeatButton::Draw() {
    Draw(ClientRect());
}

void RepeatButton::OnMouseDown(PNT, bool, bool, int32_t button) {
    Apply(press_.OnMouseDown(button));
}

void RepeatButton::OnMouseMove(PNT point) {
    // The trap taken at the press keeps moves coming after the pointer has left the window, which
    // is how leaving and returning are noticed.
    Apply(press_.OnMouseMove(xvt_rect_has_point(&ClientRect(), point)));
}

void RepeatButton::OnMouseUp(PNT point, bool, bool, int32_t button) {
    Apply(press_.OnMouseUp(button, xvt_rect_has_point(&ClientRect(), point)));
}

// The order matters. The old timer must stop before the new one starts, since Stop acts on
// whatever id the timer holds and also closes the event mask that Start opens. Step runs before
// the closing effects, which still use this object, so Step must not delete the button.
void RepeatButton::Apply(const RepeatEffects& effects) {
    if (effects.invalidateOwner) {
        // The owner need not be a window; one that isn't is simply not redrawn.
        if (auto* owner = dynamic_cast<WindowBase*>(Owner())) {
            owner->InvalidateAll();
        }
    }
    if (effects.trapPointer) {
        xvt_win_trap_pointer(Window());
    }
    if (effects.stopTimer) {
        timer_.Stop();
    }
    if (effects.startTimer > 0) {
        timer_.Start(Window(), effects.startTimer);
    }
    if (effects.step) {
        Step();
    }
    if (effects.releasePointer) {
        xvt_win_release_pointer();
    }
    if (effects.focusParent) {
        xvt_scr_set_focus_vobj(ParentWindow());
    }
    if (effects.invalidate) {
        InvalidateAll();
    }
}

void RepeatButton::Draw(const RCT& rect) {
    if (!IsCreated()) {
        return;
    }
    WINDOW win = Window();
    // The rectangle's right and bottom lie just outside it, so r and b are the last column and row
    // within. A 20 high, 18 wide rectangle at 0, 0 gives r = 17 and b = 19.
    const int32_t t = rect.top, l = rect.left, r = rect.right - 1, b = rect.bottom - 1;
    auto at = [](int32_t x, int32_t y) { return MakePoint(x, y); };
    xvt_dwin_set_draw_mode(win, M_COPY);
    xvt_dwin_set_std_cpen(win, TL_PEN_BLACK);
    CBRUSH hollow{PAT_HOLLOW, COLOR_WHITE};
    xvt_dwin_set_cbrush(win, &hollow);
    xvt_dwin_draw_rect(win, &rect);
    if (!IsInside()) {
        xvt_dwin_set_std_cpen(win, TL_PEN_WHITE);
        // With r = 17 and b = 19 the white line runs up column 1 and along row 1 to column 16. The
        // grey line then goes down column 16 and back along row 18, stopping at column 2 so that
        // the white corner stays.
        Polyline(win, {at(l + 1, b - 1), at(l + 1, t + 1), at(r, t + 1)});
        SetPen(win, kGrey);
        Polyline(win, {at(r - 1, t + 2), at(r - 1, b - 1), at(l + 1, b - 1)});
    } else {
        SetPen(win, kGrey);
        Polyline(win, {at(l + 2, b - 1), at(l + 1, b - 1), at(l + 1, t + 1), at(r - 1, t + 1),
                       at(r - 1, t + 2)});
        SetPen(win, kLightGrey);
        Polyline(win, {at(r - 1, t + 3), at(r - 1, b - 1), at(l + 2, b - 1)});
    }
    CBRUSH face{PAT_SOLID, kLightGrey};
    xvt_dwin_set_cbrush(win, &face);
    xvt_dwin_set_std_cpen(win, TL_PEN_HOLLOW);
    // Starts two pixels in from the top and left and ends before r - 1 and b - 1, so the fill does
    // not cover the frame or the edge lines.
    RCT inner = MakeRect(t + 2, l + 2, b - 1, r - 1);
    xvt_dwin_draw_rect(win, &inner);
    RestoreTools();
}

void RepeatButton::DrawArrow(bool up, bool greyed) {
    if (!IsCreated()) {
        return;
    }
    WINDOW win = Window();
    const RCT& client = ClientRect();
    if (greyed) {
        SetPen(win, kGrey);
    } else {
        xvt_dwin_set_std_cpen(win, TL_PEN_BLACK);
    }
    for (const GlyphRow& row :
         ArrowGlyph(client.right - client.left, client.bottom - client.top, up, IsInside())) {
        // A row's right end is inclusive while Polyline leaves out its last point, hence the extra
        // 1: a row from 8 to 9 is drawn to 10 and paints two pixels.
        Polyline(win, {MakePoint(row.left, row.y), MakePoint(row.right + 1, row.y)});
    }
    RestoreTools();
}

}  // namespace kestrel
