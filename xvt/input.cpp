// Input: mouse and keys into events, the keyboard model, focus, the pointer trap, and the
// filter that keeps input from disabled top-levels and from windows under a modal dialog.

#include <FL/Fl_Input_.H>
#include <FL/Fl_Input_Choice.H>

#include <algorithm>

#include "xvt/code_page.h"
#include "xvt/internal.h"
#include "xvt/resource.h"

namespace kestrel::xvt_internal {
namespace {

bool IsMouseEvent(int event) {
    return event == FL_PUSH || event == FL_RELEASE || event == FL_DRAG || event == FL_MOVE ||
           event == FL_MOUSEWHEEL;
}

bool IsInputEvent(int event) {
    return IsMouseEvent(event) || event == FL_KEYBOARD || event == FL_KEYUP ||
           event == FL_SHORTCUT || event == FL_PASTE || event == FL_DND_ENTER ||
           event == FL_DND_DRAG || event == FL_DND_RELEASE;
}

// The top-level window a handle belongs to (itself for a top-level), or NULL_WIN.
WINDOW TopOf(WINDOW win) {
    for (WinRecord* rec = Live(win); rec; rec = Live(rec->parent)) {
        if (rec->top) {
            return rec->self;
        }
    }
    return NULL_WIN;
}

void Mouse(WINDOW win, int32_t type, int32_t x, int32_t y) {
    EVENT ev{};
    ev.type = type;
    ev.v.mouse.where = MakePoint(x, y);
    ev.v.mouse.shift = (Fl::event_state() & FL_SHIFT) != 0;
    ev.v.mouse.control = (Fl::event_state() & FL_CTRL) != 0;
    int button = Fl::event_button();
    ev.v.mouse.button = button == FL_RIGHT_MOUSE ? 1 : button == FL_MIDDLE_MOUSE ? 2 : 0;
    Dispatch(win, &ev);
}

int32_t MouseType(int event) {
    switch (event) {
        case FL_PUSH:
            return Fl::event_clicks() > 0 ? E_MOUSE_DBL : E_MOUSE_DOWN;
        case FL_RELEASE:
            return E_MOUSE_UP;
        default:
            return E_MOUSE_MOVE;
    }
}

bool CharEvent(WINDOW win, int32_t code) {
    if (code < 0) {
        return false;
    }
    EVENT ev{};
    ev.type = E_CHAR;
    ev.v.chr.ch = code;
    ev.v.chr.shift = (Fl::event_state() & FL_SHIFT) != 0;
    ev.v.chr.control = (Fl::event_state() & FL_CTRL) != 0;
    Dispatch(win, &ev);
    return true;
}

// Alt with a key belongs to the menu bar (a menu's mnemonic), never to a window: left untaken,
// the key goes on to FLTK's shortcut pass, where the bar opens the menu.
bool IsMenuChord() {
    return (Fl::event_state() & FL_ALT) != 0;
}

int32_t KeyOfEvent() {
    return xvt_res::KeyCode(Fl::event_key(), Fl::event_text(), Fl::event_length(),
                            (Fl::event_state() & FL_SHIFT) != 0, xvt_text::ActiveCodePage());
}

// Mouse events while the pointer is trapped: all to the trapped window, in its coordinates.
// A window that lost its object (app data cleared) takes no event: its trap goes.
bool RouteTrapped(int event) {
    WinRecord* rec = Live(L().trapped);
    if (!rec || rec->dataCleared || !rec->pane || !rec->pane->window()) {
        L().trapped = NULL_WIN;
        return false;
    }
    if (event == FL_MOUSEWHEEL) {
        return true;
    }
    Fl_Window* w = rec->pane->window();
    int32_t x = Fl::event_x_root() - w->x_root() - rec->pane->x();
    int32_t y = Fl::event_y_root() - w->y_root() - rec->pane->y();
    Mouse(rec->self, MouseType(event), x, y);
    if (event == FL_RELEASE && Fl::event_buttons() == 0) {
        Fl::pushed(nullptr);
    }
    return true;
}

int Filter(int event, Fl_Window* window) {
    if (IsInputEvent(event)) {
        if (IsMouseEvent(event) && L().trapped && RouteTrapped(event)) {
            return 1;
        }
        if (auto* top = dynamic_cast<XvtTopWindow*>(window); top && InputBlocked(top->owner_)) {
            return event == FL_SHORTCUT ? 0 : 1;  // swallowed, no greying
        }
    }
    int used = Fl::handle_(event, window);
    if (IsInputEvent(event) || event == FL_FOCUS || event == FL_UNFOCUS) {
        SyncFocus();
    }
    return used;
}

bool IsEditLike(const WinRecord& rec) {
    return rec.type == WC_EDIT || rec.type == WC_LISTEDIT;
}

bool IsCodeBuiltPane(const WinRecord& rec) {
    return rec.pane && !rec.top && !rec.ctl;
}

void FocusEvent(WINDOW win, bool active) {
    WinRecord* rec = Live(win);
    if (!rec) {
        return;
    }
    if (rec->ctl) {
        if (IsEditLike(*rec)) {
            SendControl(rec, true, active, false);
        }
        return;
    }
    EVENT ev{};
    ev.type = E_FOCUS;
    ev.v.active = active;
    Dispatch(win, &ev);
}

Fl_Widget* FocusWidgetOf(WinRecord* rec) {
    if (rec->ctl) {
        return rec->ctl->widget;
    }
    return rec->pane;
}

}  // namespace

void InstallInputFilter() {
    Fl::event_dispatch(Filter);
}

bool InputBlocked(WINDOW win) {
    Layer& layer = L();
    WINDOW top = TopOf(win);
    WinRecord* rec = Live(top);
    if (!rec) {
        return false;
    }
    if (!rec->enabled || layer.modalBoxes > 0) {
        return true;
    }
    return !layer.modal.empty() && layer.modal.back() != top;
}

void ForgetInput(WINDOW win) {
    Layer& layer = L();
    if (layer.trapped == win) {
        layer.trapped = NULL_WIN;
    }
    if (layer.focusVobj == win) {
        layer.focusVobj = NULL_WIN;
        layer.focusWidget = nullptr;
    }
    if (layer.focusTop == win) {
        layer.focusTop = NULL_WIN;
    }
}

void SyncFocus() {
    Layer& layer = L();
    if (!layer.running || layer.syncingFocus) {
        return;
    }
    layer.syncingFocus = true;
    // A handler may move the focus again (an edit refusing to lose it): the latest wins.
    for (int round = 0; round < 8; ++round) {
        Fl_Widget* now_widget = Fl::focus();
        WINDOW now = HandleOfWidget(now_widget);
        WINDOW now_top = TopOf(now);
        WINDOW before = layer.focusVobj;
        WINDOW before_top = layer.focusTop;
        if (now == before && now_top == before_top) {
            layer.focusWidget = now_widget;
            break;
        }
        layer.focusWidget = now_widget;
        layer.focusVobj = now;
        layer.focusTop = now_top;
        if (now != before) {
            WinRecord* b = Live(before);
            if (b && (b->ctl || IsCodeBuiltPane(*b))) {
                FocusEvent(before, false);
            }
            WinRecord* n = Live(now);
            if (n && (n->ctl || IsCodeBuiltPane(*n))) {
                FocusEvent(now, true);
            }
        }
        if (now_top != before_top) {
            FocusEvent(before_top, false);
            FocusEvent(now_top, true);
        }
    }
    layer.syncingFocus = false;
}

// --- FLTK classes: input ----------------------------------------------------------------------

int XvtPane::HandlePush(const WinRecord& rec) {
    if (Fl_Group::handle(FL_PUSH)) {
        return 1;  // a control took it
    }
    if (!rec.enabled) {
        return 1;
    }
    WINDOW self = owner_;
    // A code-built child takes the focus on a click; a top-level's own pane only when nothing
    // inside it has the focus.
    bool child = !rec.top;
    if (child || !Fl::focus() || Fl::focus()->window() != window()) {
        Fl::focus(this);
        SyncFocus();
    }
    if (!Live(self)) {
        return 1;
    }
    Mouse(self, MouseType(FL_PUSH), Fl::event_x() - x(), Fl::event_y() - y());
    return 1;
}

int XvtPane::HandleKey(const WinRecord& rec) {
    if (IsMenuChord()) {
        return 0;
    }
    bool code_built = !rec.resourceDialog;
    int32_t code = KeyOfEvent();
    if (Fl::focus() == this) {
        // The pane itself has the keyboard: every key is the window's.
        if (!rec.enabled) {
            return 1;
        }
        if (!code_built && (code == K_TAB || code == K_BTAB)) {
            return Fl_Group::handle(FL_KEYBOARD);
        }
        if (!code_built && (code == K_ESC || code == K_ENTER)) {
            return 0;  // the dialog's Esc and default button
        }
        return CharEvent(owner_, code) ? 1 : 0;
    }
    if (code_built) {
        // A control here passes on only the keys the form steers with.
        if (code == K_TAB || code == K_BTAB || code == K_ENTER || code == K_ESC) {
            return CharEvent(owner_, code) ? 1 : 0;
        }
        return 0;
    }
    return Fl_Group::handle(FL_KEYBOARD);  // native navigation
}

int XvtPane::handle(int event) {
    WinRecord* rec = Live(owner_);
    if (!rec) {
        return Fl_Group::handle(event);
    }
    WINDOW self = owner_;
    bool code_built = !rec->resourceDialog;
    switch (event) {
        case FL_PUSH:
            return HandlePush(*rec);
        case FL_DRAG:
        case FL_RELEASE:
            // Only the pushed widget gets these (FLTK clears pushed before the release).
            if (rec->enabled) {
                Mouse(self, MouseType(event), Fl::event_x() - x(), Fl::event_y() - y());
            }
            return 1;
        case FL_MOUSEWHEEL:
            if (Fl_Group::handle(event)) {
                return 1;  // a child under the pointer took it
            }
            // Over a window with a scroll bar the wheel scrolls it, a line a notch.
            if (rec->vbar && rec->enabled && Fl::event_dy() != 0) {
                rec->vbar->Wheel(Fl::event_dy());
                return 1;
            }
            return 0;
        case FL_MOVE:
            if (Fl_Group::handle(event) && Fl::belowmouse() != this) {
                return 1;
            }
            if (rec->enabled) {
                Mouse(self, E_MOUSE_MOVE, Fl::event_x() - x(), Fl::event_y() - y());
            }
            Fl::belowmouse(this);
            return 1;
        case FL_ENTER:
            Fl_Group::handle(event);
            return 1;
        case FL_FOCUS:
            if (!code_built) {
                Fl_Group::handle(event);  // a dialog hands it to its first control
            }
            return 1;
        case FL_UNFOCUS:
            if (!code_built) {
                // Remembers the control that had the keyboard: when the dialog gets the focus
                // back (from the window manager, after a box or another window), it goes there
                // and not to the first control.
                Fl_Group::handle(event);
            }
            return 1;
        case FL_KEYBOARD:
            return HandleKey(*rec);
        default:
            return Fl_Group::handle(event);
    }
}

int XvtTopWindow::handle(int event) {
    WinRecord* rec = Live(owner_);
    if (rec && (event == FL_KEYBOARD || event == FL_SHORTCUT) && Fl::event_key() == FL_Escape &&
        rec->resourceDialog) {
        EVENT ev{};
        ev.type = E_CLOSE;
        Dispatch(owner_, &ev);
        return 1;
    }
    if (rec && event == FL_KEYBOARD && !rec->resourceDialog && pane_ && !IsMenuChord() &&
        (!Fl::focus() || Fl::focus() == this)) {
        // No widget of this window has the keyboard: the keys are the window's own.
        return CharEvent(owner_, KeyOfEvent()) ? 1 : 0;
    }
    return Fl_Double_Window::handle(event);
}

}  // namespace kestrel::xvt_internal

// --- the API -------------------------------------------------------------------------------

namespace kestrel {

using namespace xvt_internal;

void xvt_scr_set_focus_vobj(WINDOW win) {
    WinRecord* rec = Live(win);
    if (!rec || !L().running || rec->type == W_TASK || rec->type == W_SCREEN) {
        return;
    }
    if (rec->ctl && (rec->ctl->flags & CTL_FLAG_NO_FOCUS)) {
        return;
    }
    if (rec->top) {
        if (rec->top->shown()) {
            rec->top->show();  // raise
        }
    }
    Fl_Widget* target = FocusWidgetOf(rec);
    if (!target) {
        return;
    }
    if (rec->type == WC_LISTEDIT) {
        target = static_cast<Fl_Input_Choice*>(target)->input();  // its text field
    }
    Fl_Widget* before = Fl::focus();
    Fl::focus(target);
    if (rec->ctl && before != target && Fl::focus() == target) {
        // FLTK tells only the widget that lost the keyboard: the one that took it draws its
        // cue now.
        rec->ctl->widget->redraw();
    }
    SyncFocus();
}

WINDOW xvt_scr_get_focus_vobj() {
    if (!L().running) {
        return NULL_WIN;
    }
    return HandleOfWidget(Fl::focus());
}

WINDOW xvt_scr_get_focus_topwin() {
    if (!L().running) {
        return NULL_WIN;
    }
    return TopOf(HandleOfWidget(Fl::focus()));
}

void xvt_win_trap_pointer(WINDOW win) {
    WinRecord* rec = Live(win);
    if (rec && rec->pane && !rec->dataCleared) {
        L().trapped = win;
    }
}

void xvt_win_release_pointer() {
    L().trapped = NULL_WIN;
}

}  // namespace kestrel
