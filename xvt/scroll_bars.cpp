// The window scroll bars: an FLTK scroll bar at a pane's side with the model the program sets.

#include <FL/Fl_Scrollbar.H>

#include <algorithm>

#include "xvt/internal.h"

namespace kestrel::xvt_internal {

// Without visible focus the bar stays out of FLTK's keyboard navigation, so keys keep going to the
// window's other widgets.
XvtScrollbar::XvtScrollbar(WINDOW owner_win, int x, int y, int w, int h)
    : Fl_Scrollbar(x, y, w, h), owner_(owner_win) {
    type(FL_VERTICAL);
    clear_visible_focus();
}

// FLTK takes the upper bound as total - size + first, so the proportion is added to the range to
// let the position reach max itself: 0 to 100 with proportion 25 gives total 125 and bound 100.
void XvtScrollbar::Mirror(const ScrollState& s) {
    int32_t total = std::max(1, s.max - s.min + std::max(1, s.proportion));
    Fl_Scrollbar::value(s.pos, std::max(1, s.proportion), s.min, total);
    redraw();
}

namespace {

// The thumb's place in the trough, as the bar draws it.
void ThumbSpan(const Fl_Scrollbar& bar, const ScrollState& s, int32_t* top, int32_t* length) {
    // The arrow buttons are square, so the bar's width is also their height.
    int32_t arrow = bar.w();
    int32_t track = std::max(0, bar.h() - 2 * arrow);
    int32_t total = std::max(1, s.max - s.min + std::max(1, s.proportion));
    // The thumb takes the proportion's share of the track, but at least arrow / 2 + 1 pixels so it
    // can still be grabbed. A bar 16 wide and 200 high has a track of 168; proportion 25 of 125
    // gives 34.
    int32_t size =
        static_cast<int32_t>(static_cast<double>(std::max(1, s.proportion)) / total * track + 0.5);
    size = std::min(track, std::max(size, arrow / 2 + 1));
    int32_t range = s.max - s.min;
    // An empty range would divide by zero, so the thumb then rests at the top. In the example
    // above, position 50 gives 134 * 50 / 100 = 67 and a thumb top of 83.
    int32_t offset = range > 0
                         ? static_cast<int32_t>(static_cast<int64_t>(track - size) *
                                                (std::clamp(s.pos, s.min, s.max) - s.min) / range)
                         : 0;
    *top = arrow + offset;
    *length = size;
}

}  // namespace

// Takes a y relative to the bar's top and tests the arrows first, then the trough around the
// thumb. With the thumb at 83 and 34 long, 82 is a page up, 83 to 116 the thumb and 117 a page
// down.
int32_t XvtScrollbar::HitTest(int32_t local_y) const {
    WinRecord* rec = Live(owner_);
    if (!rec) {
        return SC_NONE;
    }
    if (local_y < w()) {
        return SC_LINE_UP;
    }
    if (local_y >= h() - w()) {
        return SC_LINE_DOWN;
    }
    int32_t top = 0, length = 0;
    ThumbSpan(*this, rec->vscroll, &top, &length);
    if (local_y < top) {
        return SC_PAGE_UP;
    }
    if (local_y >= top + length) {
        return SC_PAGE_DOWN;
    }
    return SC_THUMB;
}

// The inverse of ThumbSpan: turns a thumb top into a position, rounded to nearest. A drag beyond
// the trough is clamped to min or max. Top 83 with 134 free pixels gives (67 * 100 + 67) / 134 =
// 50.
int32_t XvtScrollbar::PosAt(int32_t thumb_top) const {
    WinRecord* rec = Live(owner_);
    if (!rec) {
        return 0;
    }
    const ScrollState& s = rec->vscroll;
    int32_t top = 0, length = 0;
    ThumbSpan(*this, s, &top, &length);
    int32_t free = h() - 2 * w() - length;
    if (free <= 0 || s.max <= s.min) {
        return s.min;
    }
    int32_t offset = std::clamp(thumb_top - w(), 0, free);
    return s.min +
           static_cast<int32_t>((static_cast<int64_t>(offset) * (s.max - s.min) + free / 2) / free);
}

// Only asks: the position changes when the program answers with xvt_sbar_set_pos. The handle is
// copied first because the handler may destroy the window, and the bar is touched again only if it
// still belongs to a live one.
void XvtScrollbar::Send(int32_t what, int32_t pos) {
    WINDOW win = owner_;
    EVENT ev{};
    ev.type = E_VSCROLL;
    ev.v.scroll.what = what;
    ev.v.scroll.pos = pos;
    Dispatch(win, &ev);
    // The bar shows what the program set, whatever it was asked.
    if (WinRecord* rec = Live(win); rec && rec->vbar == this) {
        Mirror(rec->vscroll);
    }
}

void XvtScrollbar::Wheel(int32_t notches) {
    const int32_t what = notches > 0 ? SC_LINE_DOWN : SC_LINE_UP;
    // Each notch is a request of its own, and the record is looked up again every time, so the
    // next one carries the position the program set for the last.
    for (int32_t n = notches > 0 ? notches : -notches; n > 0; --n) {
        WinRecord* rec = Live(owner_);
        if (!rec || rec->vbar != this || !active_r()) {
            return;  // the window went, or no longer takes requests
        }
        Send(what, rec->vscroll.pos);
    }
}

// Takes the place of Fl_Scrollbar's own handling, so FLTK never moves the value itself and a held
// arrow or trough does not repeat.
int XvtScrollbar::handle(int event) {
    WinRecord* rec = Live(owner_);
    if (!rec) {
        return 0;
    }
    int32_t local_y = Fl::event_y() - y();
    switch (event) {
        case FL_PUSH: {
            if (!active_r()) {
                return 1;
            }
            int32_t what = HitTest(local_y);
            if (what == SC_THUMB) {
                int32_t top = 0, length = 0;
                ThumbSpan(*this, rec->vscroll, &top, &length);
                dragging_ = true;
                // Remembers where in the thumb the press fell, so the thumb does not jump to the
                // pointer. Pressed at 90 with top 83 the offset is 7; a drag to 100 then asks for
                // top 93, position 57.
                grabOffset_ = local_y - top;
                return 1;
            }
            if (what != SC_NONE) {
                Send(what, rec->vscroll.pos);
            }
            return 1;
        }
        case FL_DRAG:
            if (dragging_) {
                Send(SC_THUMBTRACK, PosAt(local_y - grabOffset_));
            }
            return 1;
        case FL_RELEASE:
            if (dragging_) {
                // Cleared before the event goes out, because the handler may run a nested loop
                // that brings more mouse events here.
                dragging_ = false;
                Send(SC_THUMB, PosAt(local_y - grabOffset_));
            }
            return 1;
        case FL_MOUSEWHEEL:
            if (Fl::event_dy() == 0 || !active_r()) {
                // Returning 0 leaves the wheel event for other widgets.
                return 0;
            }
            Wheel(Fl::event_dy());
            return 1;
        case FL_ENTER:
        case FL_LEAVE:
        case FL_MOVE:
            return 1;
        default:
            return 0;
    }
}

void CreateScrollbar(WinRecord* rec) {
    if (!rec->pane || rec->vbar) {
        return;
    }
    // FLTK adds a new widget to the current group by itself; clearing the group keeps the bar out
    // of whatever is being built, and it is then added to the pane explicitly.
    Fl_Group* saved = Fl_Group::current();
    Fl_Group::current(nullptr);
    rec->vbar = new XvtScrollbar(rec->self, 0, 0, 16, 1);
    Fl_Group::current(saved);
    rec->pane->add(rec->vbar);
    PlaceScrollbar(rec);
    rec->vbar->Mirror(rec->vscroll);
}

// Needs both pane and bar to exist. The pane's own x and y are added because FLTK coordinates are
// relative to the window, not the pane.
void PlaceScrollbar(WinRecord* rec) {
    XvtPane* p = rec->pane;
    int32_t width = std::min(16, p->w());
    rec->vbar->resize(p->x() + p->w() - width, p->y(), width, p->h());
}

}  // namespace kestrel::xvt_internal

namespace kestrel {

using namespace xvt_internal;

namespace {

// Gives null for HSCROLL or a window without a bar; the setters below then do nothing and the
// getters report 0.
WinRecord* Bar(WINDOW win, int32_t type) {
    WinRecord* rec = Live(win);
    return rec && rec->vbar && type != HSCROLL ? rec : nullptr;
}

}  // namespace

void xvt_sbar_set_range(WINDOW win, int32_t type, int32_t min, int32_t max) {
    if (WinRecord* rec = Bar(win, type)) {
        rec->vscroll.min = min;
        // The maximum is raised to min first, since clamp needs ordered bounds. Position 80 with a
        // new range of 0 to 50 becomes 50.
        rec->vscroll.max = std::max(min, max);
        rec->vscroll.pos = std::clamp(rec->vscroll.pos, min, rec->vscroll.max);
        rec->vbar->Mirror(rec->vscroll);
    }
}

// Sends no E_VSCROLL, so a scroll handler can call it without being entered again.
void xvt_sbar_set_pos(WINDOW win, int32_t type, int32_t pos) {
    if (WinRecord* rec = Bar(win, type)) {
        rec->vscroll.pos = std::clamp(pos, rec->vscroll.min, rec->vscroll.max);
        rec->vbar->Mirror(rec->vscroll);
    }
}

void xvt_sbar_set_proportion(WINDOW win, int32_t type, int32_t proportion) {
    if (WinRecord* rec = Bar(win, type)) {
        rec->vscroll.proportion = std::max(1, proportion);
        rec->vbar->Mirror(rec->vscroll);
    }
}

int32_t xvt_sbar_get_pos(WINDOW win, int32_t type) {
    WinRecord* rec = Bar(win, type);
    return rec ? rec->vscroll.pos : 0;
}

// Either pointer may be null; one that is given is written even without a bar.
void xvt_sbar_get_range(WINDOW win, int32_t type, int32_t* min, int32_t* max) {
    WinRecord* rec = Bar(win, type);
    if (min) {
        *min = rec ? rec->vscroll.min : 0;
    }
    if (max) {
        *max = rec ? rec->vscroll.max : 0;
    }
}

int32_t xvt_sbar_get_proportion(WINDOW win, int32_t type) {
    WinRecord* rec = Bar(win, type);
    return rec ? rec->vscroll.proportion : 0;
}

}  // namespace kestrel
