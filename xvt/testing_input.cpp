// The test API's injected input: mouse, keys, typed text, menu picks and scroll bar presses, sent
// through FLTK as the user's would be.

#include <FL/Fl_Menu_Button.H>

#include <algorithm>
#include <cstdio>

#include "xvt/code_page.h"
#include "xvt/internal.h"
#include "xvt/testing.h"

namespace kestrel::xvt_test {

using namespace xvt_internal;

namespace {

// Turns a test's mouse and key actions into FLTK events. Mouse calls go through Locate, which maps
// a client point to a Spot in the enclosing FLTK window, and Send, which fills in FLTK's event
// fields and dispatches; keys go through Key to the window KeyWindow picks. The click count and
// modifiers of a press live in two globals shared with the moves and release that follow, so
// presses and releases should be paired. PickMenu and ChooseEntry skip the event step, and
// DoubleClickThroughDisplay goes through the X server instead.
struct Spot {
    Fl_Window* window = nullptr;
    int x = 0;
    int y = 0;
};

bool Locate(WINDOW win, PNT where, Spot* spot) {
    WinRecord* rec = Live(win);
    if (!rec || !L().running) {
        return false;
    }
    // A control is measured from its own widget, other windows from their pane. FLTK wants window
    // coordinates: with the pane at (0, 25), the point (10, 5) becomes (10, 30).
    Fl_Widget* base = rec->ctl ? rec->ctl->widget : rec->pane;
    if (!base || !base->window()) {
        return false;
    }
    spot->window = base->window();
    spot->x = base->x() + where.h;
    spot->y = base->y() + where.v;
    return true;
}

int Mods(bool shift, bool control) {
    return (shift ? FL_SHIFT : 0) | (control ? FL_CTRL : 0);
}

void Send(int event, const Spot& s, int state, int clicks) {
    // FLTK's handlers read the event from these globals, so they must all be set before
    // Fl::handle.
    Fl::e_x = s.x;
    Fl::e_y = s.y;
    Fl::e_x_root = s.window->x_root() + s.x;
    Fl::e_y_root = s.window->y_root() + s.y;
    Fl::e_state = state;
    Fl::e_clicks = clicks;
    Fl::e_is_click = clicks > 0 ? 1 : 0;
    // FLTK works out the mouse button from the key symbol, hence a button code here.
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::handle(event, s.window);
    // The event may have moved FLTK's focus; this brings the layer's idea of it up to date.
    SyncFocus();
}

// FLTK's count of extra clicks: 0 for a single press, 1 for the second press of a double click.
int g_clicks = 0;
// Modifiers of the last press, kept so that its moves and release carry the same ones; MouseUp
// clears them.
int g_mods = 0;

PNT Middle(WINDOW ctl) {
    RCT r{};
    WinRecord* rec = Live(ctl);
    if (rec && rec->ctl) {
        Fl_Widget* w = rec->ctl->widget;
        // Uses the outer size because Locate measures a control from its widget's corner: 200x30
        // gives (100, 15).
        return MakePoint(w->w() / 2, w->h() / 2);
    }
    xvt_vobj_get_client_rect(ctl, &r);
    return MakePoint(r.right / 2, r.bottom / 2);
}

Fl_Window* KeyWindow() {
    if (Fl_Window* grab = Fl::grab()) {
        return grab;  // a pulled-down menu has the keyboard
    }
    if (Fl_Window* modal = Fl::modal()) {
        return modal;
    }
    if (Fl_Widget* f = Fl::focus()) {
        // The focus may be a window itself, which is then used directly; otherwise its outermost
        // window gets the key.
        if (Fl_Window* w = f->as_window() ? f->as_window() : f->top_window()) {
            return w;
        }
    }
    // FLTK lists the topmost window first. The type test passes over windows that are not the
    // layer's top-levels.
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (dynamic_cast<XvtTopWindow*>(w)) {
            return w;
        }
    }
    return nullptr;
}

// True means that a window was there to receive the key, not that a widget made use of it.
bool Key(int key, const char* text, int length, int state) {
    Fl_Window* w = KeyWindow();
    if (!w) {
        return false;
    }
    // Static because FLTK keeps only a pointer to the text. Seven bytes and a terminator are
    // enough for the single UTF-8 character a key carries.
    static char buffer[8];
    // The length limit matters: Type passes the address of one char with no terminator after it.
    std::snprintf(buffer, sizeof buffer, "%.*s", length, text ? text : "");
    Fl::e_keysym = key;
    Fl::e_original_keysym = key;
    Fl::e_text = buffer;
    Fl::e_length = length;
    Fl::e_state = state;
    Fl::handle(FL_KEYBOARD, w);
    SyncFocus();
    // Clears the text so that a later event does not seem to carry this key's character.
    Fl::e_text = const_cast<char*>("");
    Fl::e_length = 0;
    return true;
}

// A character of the code page's upper half, as FLTK gives it: its UTF-8 text, the key its
// code point.
bool TypeCharacter(char c, int state) {
    std::string utf8 = xvt_text::ToFltk(std::string_view(&c, 1));
    size_t used = 0;
    auto key = static_cast<int>(xvt_text::DecodeUtf8(utf8, &used));
    return Key(key, utf8.c_str(), static_cast<int>(utf8.size()), state);
}

// The local y of the middle of the bar's part that asks for `what`; -1 when none.
int32_t BarSpot(const XvtScrollbar& bar, int32_t what) {
    int32_t first = -1, last = -1;
    // Asks the bar itself, row by row, and stops at the end of the first matching run. Rows 16 to
    // 45 give 30.
    for (int32_t y = 0; y < bar.h(); ++y) {
        if (bar.HitTest(y) == what) {
            first = first < 0 ? y : first;
            last = y;
        } else if (first >= 0) {
            break;
        }
    }
    return first < 0 ? -1 : (first + last) / 2;
}

}  // namespace

bool MouseDown(WINDOW win, PNT where, bool shift, bool control) {
    Spot s;
    if (!Locate(win, where, &s)) {
        return false;
    }
    g_mods = Mods(shift, control);
    Send(FL_PUSH, s, g_mods | FL_BUTTON1, g_clicks);
    return true;
}

bool MouseMove(WINDOW win, PNT where, bool button_held) {
    Spot s;
    if (!Locate(win, where, &s)) {
        return false;
    }
    // Moves carry the modifiers of the press, and the left button only while it is held.
    Send(button_held ? FL_DRAG : FL_MOVE, s, g_mods | (button_held ? FL_BUTTON1 : 0), 0);
    return true;
}

bool MouseUp(WINDOW win, PNT where) {
    Spot s;
    if (!Locate(win, where, &s)) {
        return false;
    }
    Send(FL_RELEASE, s, g_mods, g_clicks);
    g_mods = 0;
    return true;
}

bool Wheel(WINDOW win, PNT where, int32_t notches) {
    Spot s;
    if (!Locate(win, where, &s)) {
        return false;
    }
    Fl::e_dx = 0;
    Fl::e_dy = notches;
    Send(FL_MOUSEWHEEL, s, 0, 0);
    // Reset so that later events carry no wheel movement.
    Fl::e_dy = 0;
    return true;
}

bool Click(WINDOW win, PNT where, bool shift, bool control) {
    g_clicks = 0;
    // The release looks the window up again, so the result is also false when handling the press
    // destroyed it.
    return MouseDown(win, where, shift, control) && MouseUp(win, where);
}

bool DoubleClick(WINDOW win, PNT where) {
    g_clicks = 0;
    bool ok = MouseDown(win, where) && MouseUp(win, where);
    // Only the second press and release carry a count of 1, as in a real double click; the reset
    // below makes a later bare MouseDown single again.
    g_clicks = 1;
    ok = ok && MouseDown(win, where) && MouseUp(win, where);
    g_clicks = 0;
    return ok;
}

bool Drag(WINDOW win, PNT from, PNT to, int32_t steps) {
    g_clicks = 0;
    if (!MouseDown(win, from)) {
        return false;
    }
    // At least one move is sent, so the drag reaches `to` before the release.
    steps = std::max(1, steps);
    bool moved = true;
    for (int32_t i = 1; i <= steps; ++i) {
        // Multiplying before dividing makes the last step land exactly on `to`: 0 to 10 in 4 steps
        // gives 2, 5, 7, 10.
        PNT p =
            MakePoint(from.h + (to.h - from.h) * i / steps, from.v + (to.v - from.v) * i / steps);
        // MouseMove stands first so that a failed move does not stop the later ones from being
        // sent.
        moved = MouseMove(win, p, true) && moved;
    }
    // The button goes up whatever the moves did, so that no press is left held.
    return MouseUp(win, to) && moved;
}

bool ClickControl(WINDOW ctl) {
    return Click(ctl, Middle(ctl));
}

bool DoubleClickThroughDisplay(WINDOW win, PNT where) {
    Spot s;
    if (!Locate(win, where, &s) || !s.window->shown()) {
        return false;
    }
    // X time stamps are in milliseconds. Static, so that they keep rising from call to call; the
    // first call uses 1060, 1120, 1180 and 1240.
    static Time time = 1000;
    for (int press = 0; press < 4; ++press) {
        XEvent ev{};
        XButtonEvent& b = ev.xbutton;
        b.type = press % 2 == 0 ? ButtonPress : ButtonRelease;
        b.display = fl_display;
        b.window = fl_xid(s.window);
        b.root = RootWindow(fl_display, fl_screen);
        b.time = time += 60;  // well inside FLTK's double-click time
        b.x = s.x;
        b.y = s.y;
        b.x_root = s.window->x_root() + s.x;
        b.y_root = s.window->y_root() + s.y;
        // X reports the buttons as they were just before the event: none at the press, the left
        // one at the release.
        b.state = press % 2 == 0 ? 0 : Button1Mask;
        b.button = Button1;
        b.same_screen = True;
        XSendEvent(fl_display, b.window, False, ButtonPressMask | ButtonReleaseMask, &ev);
    }
    // Waits until the server has processed the sends, so that the events are there for Pump to
    // handle.
    XSync(fl_display, False);
    Pump();
    return true;
}

// The FLTK key for an E_CHAR code.
int FltkKey(int32_t key, bool* shift) {
    switch (key) {
        case K_BTAB:
            *shift = true;
            return FL_Tab;
        case K_TAB:
            return FL_Tab;
        case K_ENTER:
            return FL_Enter;
        case K_ESC:
            return FL_Escape;
        case K_UP:
            return FL_Up;
        case K_DOWN:
            return FL_Down;
        case K_RIGHT:
            return FL_Right;
        case K_LEFT:
            return FL_Left;
        case K_PREV:
            return FL_Page_Up;
        case K_NEXT:
            return FL_Page_Down;
        case 8:
            return FL_BackSpace;
        case 127:
            return FL_Delete;
        default:
            break;
    }
    if (key >= 'A' && key <= 'Z') {
        *shift = true;
        // FLTK names a letter key by its lower-case code, so 'A' (65) becomes 97 with Shift set.
        return key + 32;
    }
    return key;
}

bool PressKey(int32_t key, bool shift, bool control) {
    int fltk_key = FltkKey(key, &shift);
    char text[2] = {0, 0};
    int length = 0;
    // With Control held no text is sent, only the key. Shift raises letters only: 'a' gives "A",
    // but '1' stays "1".
    if (fltk_key >= 32 && fltk_key < 127 && !control) {
        text[0] = static_cast<char>(shift && fltk_key >= 'a' && fltk_key <= 'z' ? fltk_key - 32
                                                                                : fltk_key);
        length = 1;
    } else if (fltk_key == FL_Enter) {
        text[0] = '\r';
        length = 1;
    } else if (fltk_key == FL_Escape) {
        text[0] = 27;
        length = 1;
    } else if (fltk_key == FL_Tab) {
        text[0] = '\t';
        length = 1;
    }
    // The upper half needs UTF-8 text and a code point as its key. FLTK's own special keys lie
    // above 255 and do not come here.
    if (fltk_key >= 128 && fltk_key <= 255 && !control) {
        return TypeCharacter(static_cast<char>(fltk_key), Mods(shift, control));
    }
    return Key(fltk_key, text, length, Mods(shift, control));
}

bool Type(const std::string& text) {
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            if (!TypeCharacter(c, 0)) {
                return false;
            }
            continue;
        }
        // 'Q' is sent as key 'q' with Shift and the text "Q". If no window takes keys the loop
        // stops, but characters already sent stay typed.
        int key = u >= 'A' && u <= 'Z' ? u + 32 : u;
        if (!Key(key, &c, 1, u >= 'A' && u <= 'Z' ? FL_SHIFT : 0)) {
            return false;
        }
    }
    return true;
}

bool ChooseEntry(WINDOW ctl, int32_t index, bool double_click) {
    WinRecord* rec = Live(ctl);
    return rec && rec->ctl && UserChooses(rec, index, double_click);
}

bool PickMenu(WINDOW win, int32_t tag) {
    WinRecord* rec = Live(win);
    if (!rec || !rec->menu || !rec->menu->bar || InputBlocked(win)) {
        return false;
    }
    for (const Fl_Menu_Item& item : rec->menu->shown->items) {
        // Items without text or callback, such as submenu terminators, cannot be picked.
        if (item.text && item.callback() && reinterpret_cast<intptr_t>(item.user_data()) == tag) {
            if (!item.active()) {
                return false;
            }
            // FLTK updates check and radio items and runs the callback as for a real choice,
            // without opening a menu.
            rec->menu->bar->picked(&item);
            SyncFocus();
            return true;
        }
    }
    return false;
}

bool PressMenuKey(char letter) {
    if (letter == 0) {
        return Key(FL_F + 10, "", 0, 0);
    }
    char text[2] = {letter, 0};
    return Key(static_cast<unsigned char>(letter), text, 1, FL_ALT);
}

bool PressScrollbar(WINDOW win, int32_t what) {
    WinRecord* rec = Live(win);
    if (!rec || !rec->vbar) {
        return false;
    }
    int32_t y = BarSpot(*rec->vbar, what);
    // The thumb is refused here because it is dragged, not clicked; DragScrollThumb handles it.
    if (y < 0 || what == SC_THUMB) {
        return false;
    }
    // Aims at the bar's middle column in pane coordinates, since Click expects a point of the
    // window.
    PNT p = MakePoint(rec->vbar->x() - rec->pane->x() + rec->vbar->w() / 2, y);
    return Click(win, p);
}

bool DragScrollThumb(WINDOW win, int32_t dy) {
    WinRecord* rec = Live(win);
    if (!rec || !rec->vbar) {
        return false;
    }
    int32_t y = BarSpot(*rec->vbar, SC_THUMB);
    if (y < 0) {
        return false;
    }
    int32_t x = rec->vbar->x() - rec->pane->x() + rec->vbar->w() / 2;
    // Grabs the thumb at its middle and moves in two steps: from 100 with dy 40, the moves go to
    // 120 and 140. The sum is widened so that a large dy cannot overflow it.
    return Drag(win, MakePoint(x, y), MakePoint(x, int64_t{y} + dy), 2);
}

}  // namespace kestrel::xvt_test
