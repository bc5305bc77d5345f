// The test API: opening and closing the layer, running its events, and reading back what windows,
// menus and controls show.

#include "xvt/testing.h"

#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Menu_.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "xvt/code_page.h"
#include "xvt/internal.h"
#include "xvt/list_browser.h"
#include "xvt/resource.h"

namespace kestrel::xvt_test {

using namespace xvt_internal;

namespace {

// Drives the layer from a test and reads back what it shows. Open starts the layer, Pump
// alternates FLTK's loop with any pending teardown until things settle, and Close destroys the
// task window and tears the layer down. The read-backs that take a handle look it up again on each
// call and give a neutral value for a dead one. Some answers come from the layer's own records,
// others from the FLTK widgets or the X server, so the two sides can differ until events have been
// pumped.
bool Busy() {
    Layer& layer = L();
    return !layer.dirty.empty() || layer.taskDestroyPending;
}

}  // namespace

// Only the exact text "1" counts; unset, empty or any other value means not required.
bool DisplayRequired() {
    const char* required = std::getenv("KESTREL_DISPLAY_REQUIRED");
    return required && std::strcmp(required, "1") == 0;
}

// An open layer answers at once. Otherwise a separate connection is opened and closed again, so a
// successful probe holds nothing.
bool DisplayAvailable() {
    if (L().displayOpen) {
        return true;
    }
    auto give_up = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(DisplayRequired() ? 2000 : 100);
    // The pause doubles from 20 ms up to 500 ms. The deadline is checked only after a failed try,
    // so with the 100 ms limit the tries come at about 0, 20, 60 and 140 ms.
    for (int pause_ms = 20;; pause_ms = std::min(2 * pause_ms, 500)) {
        if (Display* d = XOpenDisplay(nullptr)) {
            XCloseDisplay(d);
            return true;
        }
        // Without DISPLAY there is no server to name, so waiting could not help, even when the
        // display is required.
        if (!std::getenv("DISPLAY") || std::chrono::steady_clock::now() >= give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
}

bool Open(EVENT_HANDLER task_eh, XVT_CONFIG* config) {
    return StartLayer(task_eh, config);
}

void Close() {
    if (!L().running) {
        return;
    }
    xvt_vobj_destroy(L().task);
    // Lets the loop handle what the destroy left behind, including a teardown that is still
    // pending.
    Pump();
    Teardown();  // a task window whose handler was gone still ends here
}

bool IsOpen() {
    return L().running;
}

void Pump() {
    if (!L().displayOpen) {
        return;
    }
    // Fl::wait(0) handles what is ready (and runs the update check); two quiet rounds in a row
    // count as settled.
    int idle = 0;
    // The cap ends the call for a program that keeps giving itself work; Pump then returns
    // unsettled and does not report it.
    for (int round = 0; round < 100000 && idle < 2; ++round) {
        Fl::wait(0.0);
        // Runs after the wait has returned, so the teardown does not happen underneath an FLTK
        // callback started by that wait.
        TeardownIfPending();
        bool busy = Busy() || PostedPending() || Fl::ready();
        idle = busy ? 0 : idle + 1;
    }
}

// The predicate is tested before the clock, so a condition that already holds succeeds even with a
// timeout of 0.
bool RunUntil(const std::function<bool()>& done, double timeout_seconds, double step) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return done();
        }
        if (L().displayOpen) {
            // An event ends the wait early. The deadline is looked at between waits, so the call
            // can overrun it by one step plus the time the handlers take.
            Fl::wait(step);
            TeardownIfPending();
        }
    }
    return true;
}

bool FireTimer(long id) {
    auto it = L().timers.find(id);
    if (it == L().timers.end()) {
        return false;
    }
    EVENT ev{};
    ev.type = E_TIMER;
    ev.v.timer.id = id;
    // The handler may remove this timer, which would invalidate `it`, so nothing reads the
    // iterator after this call. The entry is not erased here: firing by hand leaves the timer
    // live.
    Dispatch(it->second.win, &ev);
    return true;
}

std::vector<long> Timers(WINDOW win) {
    std::vector<long> out;
    for (const auto& [id, timer] : L().timers) {
        if (win == NULL_WIN || timer.win == win) {
            out.push_back(id);
        }
    }
    return out;
}

bool PressCloseBox(WINDOW topwin) {
    WinRecord* rec = Live(topwin);
    if (!rec || !rec->top) {
        return false;
    }
    // Runs the window's callback before returning. True means that the callback ran, not that the
    // window closed, and `rec` is not used afterwards because the program may have destroyed the
    // window.
    rec->top->do_callback();
    return true;
}

bool IsEnabled(WINDOW win) {
    WinRecord* rec = Live(win);
    return rec && rec->enabled;
}

CURSOR KeptCursor(WINDOW win) {
    WinRecord* rec = Live(win);
    // A dead handle also gives the arrow, so this value alone does not prove that the window is
    // live.
    return rec ? rec->cursor : CURSOR_ARROW;
}

bool IsVisible(WINDOW win) {
    WinRecord* rec = Live(win);
    return rec && rec->visible;
}

bool IsShown(WINDOW win) {
    WinRecord* rec = Live(win);
    if (!rec) {
        return false;
    }
    if (rec->top) {
        return rec->top->shown() && rec->top->visible();
    }
    // visible_r looks at the parents too: a visible pane inside a hidden one is not shown.
    return rec->pane && rec->pane->visible_r() && rec->pane->window() &&
           rec->pane->window()->shown();
}

WINDOW TransientFor(WINDOW topwin) {
    WinRecord* rec = Live(topwin);
    ::Window below = 0;
    // The shown() test must come first, since a window has an X id to ask about only once it is
    // shown.
    if (!rec || !rec->top || !rec->top->shown() ||
        !XGetTransientForHint(fl_display, fl_xid(rec->top), &below)) {
        return NULL_WIN;
    }
    // The hint is a bare X id, so it is matched against the ids of the layer's shown top-levels to
    // get back to a handle.
    for (uint64_t handle : L().table.Handles()) {
        WinRecord* r = Live(WindowOf(handle));
        if (r && r->top && r->top->shown() && fl_xid(r->top) == below) {
            return r->self;
        }
    }
    return NULL_WIN;
}

std::string ShownTitle(WINDOW topwin) {
    WinRecord* rec = Live(topwin);
    char* name = nullptr;
    if (!rec || !rec->top || !rec->top->shown() ||
        !XFetchName(fl_display, fl_xid(rec->top), &name) || !name) {
        return {};
    }
    // Xlib allocated the name, so it is converted into an own string before being freed.
    std::string title = xvt_text::FromFltk(name);
    XFree(name);
    return title;
}

bool IsResizable(WINDOW topwin) {
    WinRecord* rec = Live(topwin);
    XSizeHints hints{};
    long supplied = 0;
    if (!rec || !rec->top || !rec->top->shown() ||
        !XGetWMNormalHints(fl_display, fl_xid(rec->top), &hints, &supplied)) {
        return false;
    }
    // Fixed means that both limits are given and equal in both directions: 300x200 for minimum and
    // maximum is fixed, while a maximum of 300x400 leaves the height free.
    bool fixed = (hints.flags & PMinSize) && (hints.flags & PMaxSize) &&
                 hints.min_width == hints.max_width && hints.min_height == hints.max_height;
    return !fixed;
}

std::pair<std::string, std::string> WindowClass(WINDOW topwin) {
    WinRecord* rec = Live(topwin);
    XClassHint hint{};
    if (!rec || !rec->top || !rec->top->shown() ||
        !XGetClassHint(fl_display, fl_xid(rec->top), &hint)) {
        return {};
    }
    // Copied before the Xlib strings are freed; a null name becomes an empty one.
    std::pair<std::string, std::string> names{hint.res_name ? hint.res_name : "",
                                              hint.res_class ? hint.res_class : ""};
    XFree(hint.res_name);
    XFree(hint.res_class);
    return names;
}

bool ResizeFromDesktop(WINDOW topwin, int32_t width, int32_t height) {
    WinRecord* rec = Live(topwin);
    if (!rec || !rec->top || !rec->top->shown() || width <= 0 || height <= 0) {
        return false;
    }
    // The outer size: the client area and the menu bar above it.
    XResizeWindow(fl_display, fl_xid(rec->top), static_cast<unsigned>(width),
                  static_cast<unsigned>(height + MenuHeight(*rec)));
    // Sends the request without waiting for it. The new size comes back as an event, so pump
    // before reading the result.
    XFlush(fl_display);
    return true;
}

bool IsBusyCursor() {
    return L().busy;
}

int32_t BeepCount() {
    return L().beeps;
}

int32_t DroppedPosts() {
    // The qualification is needed: the bare name would find this function first and call itself
    // without end. PostWakes does the same.
    return xvt_internal::DroppedPosts();
}

int32_t PostWakes() {
    return xvt_internal::PostWakes();
}

std::vector<WINDOW> Children(WINDOW win) {
    WinRecord* rec = Live(win);
    return rec ? rec->children : std::vector<WINDOW>{};
}

// Compares the title in the layer's record, not the one on the display. With duplicates the first
// in the table's handle order wins.
WINDOW FindByTitle(const std::string& title) {
    for (uint64_t handle : L().table.Handles()) {
        WinRecord* rec = Live(WindowOf(handle));
        if (rec && rec->title == title) {
            return rec->self;
        }
    }
    return NULL_WIN;
}

size_t LiveHandleCount() {
    return L().table.Size();
}

RCT PendingUpdate(WINDOW win) {
    WinRecord* rec = Live(win);
    if (!rec || !rec->update || XEmptyRegion(rec->update.get())) {
        return RCT{};
    }
    XRectangle box;
    XClipBox(rec->update.get(), &box);
    // X gives a corner and a size, MakeRect takes top, left, bottom, right: x 10, y 20, width 30,
    // height 40 becomes 20, 10, 60, 40.
    return xvt_layout::MakeRect(box.y, box.x, box.y + box.height, box.x + box.width);
}

void SetScreenSize(int32_t width, int32_t height) {
    L().screenWidthOverride = width;
    L().screenHeightOverride = height;
}

namespace {
const MENU_ITEM* MenuItemOf(WINDOW win, int32_t tag) {
    WinRecord* rec = Live(win);
    return rec && rec->menu ? xvt_res::FindMenuItem(rec->menu->tree, tag) : nullptr;
}
// Searches the flat item array FLTK draws from, whereas MenuItemOf searches the program's menu
// tree. The result points into that array, so don't keep it across a menu change.
const Fl_Menu_Item* FlItemOf(WINDOW win, int32_t tag) {
    WinRecord* rec = Live(win);
    if (!rec || !rec->menu) {
        return nullptr;
    }
    for (const Fl_Menu_Item& item : rec->menu->shown->items) {
        // FLTK ends each submenu with an item without text; skipping those keeps a terminator from
        // matching tag 0.
        if (item.text && reinterpret_cast<intptr_t>(item.user_data()) == tag) {
            return &item;
        }
    }
    return nullptr;
}
}  // namespace

bool MenuItemEnabled(WINDOW win, int32_t tag) {
    const MENU_ITEM* m = MenuItemOf(win, tag);
    const Fl_Menu_Item* f = FlItemOf(win, tag);
    // The tree and the drawn item must agree; if either is missing or greyed, the answer is false.
    return m && f && m->enabled && f->active();
}

bool MenuItemChecked(WINDOW win, int32_t tag) {
    const Fl_Menu_Item* f = FlItemOf(win, tag);
    return f && f->value() != 0;
}

std::string MenuItemTitle(WINDOW win, int32_t tag) {
    const Fl_Menu_Item* f = FlItemOf(win, tag);
    return f && f->text ? xvt_text::FromFltk(f->text) : "";
}

WINDOW FindByResource(int32_t rid) {
    for (uint64_t handle : L().table.Handles()) {
        WinRecord* rec = Live(WindowOf(handle));
        if (rec && rec->resourceDialog && rec->rid == rid) {
            return rec->self;
        }
    }
    return NULL_WIN;
}

bool IsWidgetActive(WINDOW ctl) {
    WinRecord* rec = Live(ctl);
    // Reads the widget's own flag, not its parents': a control in a greyed parent can still read
    // as active.
    return rec && rec->ctl && rec->ctl->widget->active();
}

uint32_t ControlFlags(WINDOW ctl) {
    WinRecord* rec = Live(ctl);
    return rec && rec->ctl ? rec->ctl->flags : 0;
}

std::vector<std::string> ShownEntries(WINDOW ctl) {
    std::vector<std::string> out;
    WinRecord* rec = Live(ctl);
    if (!rec || !rec->ctl) {
        return out;
    }
    Fl_Widget* w = rec->ctl->widget;
    if (auto* b = dynamic_cast<ListBrowser*>(w)) {
        // Browser lines count from 1.
        for (int i = 1; i <= b->size(); ++i) {
            out.push_back(xvt_text::FromFltk(b->text(i)));
        }
    } else if (auto* m = dynamic_cast<Fl_Menu_*>(w)) {
        // FLTK's size() includes the terminator, so three entries give 4 and the loop stops after
        // the third. A widget without a menu gives 0 and the loop does not run.
        for (int i = 0; i < m->size() - 1; ++i) {
            out.push_back(xvt_text::FromFltk(m->menu()[i].text ? m->menu()[i].text : ""));
        }
    } else if (auto* ic = dynamic_cast<Fl_Input_Choice*>(w)) {
        // A list edit is a group, not a menu widget, so its entries are taken from the button
        // inside it.
        Fl_Menu_Button* mb = ic->menubutton();
        for (int i = 0; i < mb->size() - 1; ++i) {
            out.push_back(xvt_text::FromFltk(mb->menu()[i].text ? mb->menu()[i].text : ""));
        }
    }
    return out;
}

bool TextFits(WINDOW ctl) {
    WinRecord* rec = Live(ctl);
    if (!rec || !rec->ctl || !L().displayOpen) {
        return false;
    }
    Fl_Widget* w = rec->ctl->widget;
    if (!w->label() || !*w->label()) {
        return true;
    }
    // The space FLTK draws the label in (Fl_Widget::draw_label, Fl_Light_Button::draw).
    int space_w = w->w() - Fl::box_dw(w->box());
    int space_h = w->h() - Fl::box_dh(w->box());
    switch (rec->type) {
        case WC_CHECKBOX:
        case WC_RADIOBUTTON:
            // The check or radio mark takes room beside the text. With width 120, label size 14
            // and a box edge of 2, this leaves 120 - 20 - 2 = 98.
            space_w =
                w->w() - (Fl::box_dx(w->box()) + 2 + w->labelsize() + 2) - Fl::box_dx(w->box());
            break;
        case WC_PUSHBUTTON:
        case WC_TEXT:
        case WC_GROUPBOX:
            break;
        default:
            return true;  // edits and lists show the program's texts
    }
    // FLTK insets left- or right-aligned labels by 3 pixels on each side, so 98 becomes 92.
    if ((w->align() & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT)) && space_w > 11) {
        space_w -= 6;
    }
    // fl_measure uses the current font, so the widget's own has to be set first.
    fl_font(w->labelfont(), w->labelsize());
    // A width passed in is where fl_measure wraps; 0 measures the text without wrapping.
    int text_w = (w->align() & FL_ALIGN_WRAP) ? space_w : 0;
    int text_h = 0;
    fl_measure(w->label(), text_w, text_h, 1);
    return text_w <= space_w && text_h <= space_h;
}

std::vector<int32_t> ShownSelection(WINDOW ctl) {
    std::vector<int32_t> out;
    WinRecord* rec = Live(ctl);
    if (!rec || !rec->ctl) {
        return out;
    }
    Fl_Widget* w = rec->ctl->widget;
    if (auto* b = dynamic_cast<ListBrowser*>(w)) {
        for (int i = 1; i <= b->size(); ++i) {
            if (b->selected(i)) {
                out.push_back(i - 1);
            }
        }
    } else if (auto* m = dynamic_cast<Fl_Menu_*>(w); m && m->mvalue()) {
        // mvalue points into the menu array, so its distance from the start is the entry's index.
        out.push_back(static_cast<int32_t>(m->mvalue() - m->menu()));
    }
    return out;
}

RCT ScrollbarRect(WINDOW win) {
    WinRecord* rec = Live(win);
    if (!rec || !rec->vbar) {
        return RCT{};
    }
    // Both positions are relative to the enclosing FLTK window, so subtracting the pane's gives
    // pane coordinates.
    int32_t left = rec->vbar->x() - rec->pane->x();
    int32_t top = rec->vbar->y() - rec->pane->y();
    return xvt_layout::MakeRect(top, left, top + rec->vbar->h(), left + rec->vbar->w());
}

}  // namespace kestrel::xvt_test
