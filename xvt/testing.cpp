#include "xvt/testing.h"

#include <FL/Fl_Browser.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Menu_.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/fl_draw.H>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "xvt/code_page.h"
#include "xvt/internal.h"
#include "xvt/resource.h"

namespace kestrel::xvt_test {

using namespace xvt_internal;

namespace {

bool Busy() {
    Layer& layer = L();
    return !layer.dirty.empty() || layer.taskDestroyPending;
}

}  // namespace

bool DisplayRequired() {
    const char* required = std::getenv("KESTREL_DISPLAY_REQUIRED");
    return required && std::strcmp(required, "1") == 0;
}

bool DisplayAvailable() {
    if (L().displayOpen) {
        return true;
    }
    auto give_up = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(DisplayRequired() ? 2000 : 100);
    for (int pause_ms = 20;; pause_ms = std::min(2 * pause_ms, 500)) {
        if (Display* d = XOpenDisplay(nullptr)) {
            XCloseDisplay(d);
            return true;
        }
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
    for (int round = 0; round < 100000 && idle < 2; ++round) {
        Fl::wait(0.0);
        TeardownIfPending();
        bool busy = Busy() || PostedPending() || Fl::ready();
        idle = busy ? 0 : idle + 1;
    }
}

bool RunUntil(const std::function<bool()>& done, double timeout_seconds, double step) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return done();
        }
        if (L().displayOpen) {
            Fl::wait(step);
            TeardownIfPending();
        }
    }
    return true;
}

uint32_t Pixels::At(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return 0;
    }
    size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return (uint32_t{rgb[i]} << 16) | (uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
}

int32_t Pixels::Count(const RCT& area, uint32_t rgb_colour) const {
    int32_t n = 0;
    for (int32_t y = area.top; y < area.bottom; ++y) {
        for (int32_t x = area.left; x < area.right; ++x) {
            n += At(x, y) == (rgb_colour & 0xFFFFFF) ? 1 : 0;
        }
    }
    return n;
}

namespace {

// The pixels of a drawable of the display's visual.
Pixels ReadDrawable(Drawable drawable, int32_t width, int32_t height) {
    Pixels out;
    XImage* image = XGetImage(fl_display, drawable, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) {
        return out;
    }
    out.width = width;
    out.height = height;
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    Visual* visual = fl_visual->visual;
    auto channel = [](unsigned long pixel, unsigned long mask) -> uint8_t {
        if (mask == 0) {
            return 0;
        }
        int shift = __builtin_ctzl(mask);
        unsigned long max = mask >> shift;
        return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
    };
    size_t i = 0;
    for (int32_t y = 0; y < out.height; ++y) {
        for (int32_t x = 0; x < out.width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            out.rgb[i++] = channel(p, visual->red_mask);
            out.rgb[i++] = channel(p, visual->green_mask);
            out.rgb[i++] = channel(p, visual->blue_mask);
        }
    }
    XDestroyImage(image);
    return out;
}

Pixels Redrawn(Fl_Window* w);

}  // namespace

Pixels ReadPixels(WINDOW win) {
    WinRecord* rec = Live(win);
    if (!rec || !rec->pane || !rec->pane->pixmap_) {
        return Pixels{};
    }
    return ReadDrawable(rec->pane->pixmap_, rec->pane->pixmapWidth_, rec->pane->pixmapHeight_);
}

Pixels Capture(WINDOW topwin) {
    Pixels out;
    if (L().displayOpen && (topwin == NULL_WIN || topwin == L().screen)) {
        // What the server shows: everything drawn first, then the root window's pixels.
        Fl::flush();
        XSync(fl_display, False);
        return ReadDrawable(RootWindow(fl_display, fl_screen), DisplayWidth(fl_display, fl_screen),
                            DisplayHeight(fl_display, fl_screen));
    }
    WinRecord* rec = Live(topwin);
    if (!rec || !rec->top || !rec->top->shown()) {
        return out;
    }
    return Redrawn(rec->top);
}

Pixels CaptureOpenMenu() {
    Fl_Window* menu = Fl::first_window();
    if (!L().displayOpen || !menu || !menu->menu_window() || !menu->shown()) {
        return Pixels{};
    }
    return Redrawn(menu);
}

namespace {

// The window drawn again, by the display's own drawing, into a pixmap of ours. (FLTK's image
// surface would not do: each pane's blit of its backing pixmap begins and ends an offscreen,
// which makes the surface current again, and that pushes a clip nobody pops; the clip regions
// under it leak and what is drawn after goes unclipped.)
Pixels Redrawn(Fl_Window* w) {
    Pixels out;
    Fl::flush();  // pending drawing goes to the display first: the drawing below clears damage
    Fl_Offscreen shot = fl_create_offscreen(w->w(), w->h());
    {
        fl_begin_offscreen(shot);
        fl_color(w->color());  // where nothing draws (the window has no box)
        fl_rectf(0, 0, w->w(), w->h());
        uchar damage = w->damage();
        w->clear_damage(FL_DAMAGE_ALL);
        static_cast<Fl_Widget*>(w)->draw();
        w->clear_damage(damage);
        fl_end_offscreen();
    }
    out = ReadDrawable(shot, w->w(), w->h());
    fl_delete_offscreen(shot);
    return out;
}

}  // namespace

bool SavePng(const Pixels& pixels, const std::string& path) {
    if (pixels.width <= 0 || pixels.height <= 0) {
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, pixels.width, pixels.height, 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < pixels.height; ++y) {
            png_write_row(png, pixels.rgb.data() + static_cast<size_t>(y) * pixels.width * 3);
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

bool FireTimer(long id) {
    auto it = L().timers.find(id);
    if (it == L().timers.end()) {
        return false;
    }
    EVENT ev{};
    ev.type = E_TIMER;
    ev.v.timer.id = id;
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
    rec->top->do_callback();
    return true;
}

bool IsEnabled(WINDOW win) {
    WinRecord* rec = Live(win);
    return rec && rec->enabled;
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
    return rec->pane && rec->pane->visible_r() && rec->pane->window() &&
           rec->pane->window()->shown();
}

WINDOW TransientFor(WINDOW topwin) {
    WinRecord* rec = Live(topwin);
    ::Window below = 0;
    if (!rec || !rec->top || !rec->top->shown() ||
        !XGetTransientForHint(fl_display, fl_xid(rec->top), &below)) {
        return NULL_WIN;
    }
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
    return xvt_internal::DroppedPosts();
}

std::vector<WINDOW> Children(WINDOW win) {
    WinRecord* rec = Live(win);
    return rec ? rec->children : std::vector<WINDOW>{};
}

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
    return xvt_layout::MakeRect(box.y, box.x, box.y + box.height, box.x + box.width);
}

void SetScreenSize(int32_t width, int32_t height) {
    L().screenWidthOverride = width;
    L().screenHeightOverride = height;
}

}  // namespace kestrel::xvt_test

// --- user actions, modal hooks, read-back (the second half of the test API) ----------------

namespace kestrel::xvt_test {

using namespace xvt_internal;

namespace {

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
    Fl::e_x = s.x;
    Fl::e_y = s.y;
    Fl::e_x_root = s.window->x_root() + s.x;
    Fl::e_y_root = s.window->y_root() + s.y;
    Fl::e_state = state;
    Fl::e_clicks = clicks;
    Fl::e_is_click = clicks > 0 ? 1 : 0;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::handle(event, s.window);
    SyncFocus();
}

int g_clicks = 0;
int g_mods = 0;

PNT Middle(WINDOW ctl) {
    RCT r{};
    WinRecord* rec = Live(ctl);
    if (rec && rec->ctl) {
        Fl_Widget* w = rec->ctl->widget;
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
        if (Fl_Window* w = f->as_window() ? f->as_window() : f->top_window()) {
            return w;
        }
    }
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (dynamic_cast<XvtTopWindow*>(w)) {
            return w;
        }
    }
    return nullptr;
}

bool Key(int key, const char* text, int length, int state) {
    Fl_Window* w = KeyWindow();
    if (!w) {
        return false;
    }
    static char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%.*s", length, text ? text : "");
    Fl::e_keysym = key;
    Fl::e_original_keysym = key;
    Fl::e_text = buffer;
    Fl::e_length = length;
    Fl::e_state = state;
    Fl::handle(FL_KEYBOARD, w);
    SyncFocus();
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

bool Click(WINDOW win, PNT where, bool shift, bool control) {
    g_clicks = 0;
    return MouseDown(win, where, shift, control) && MouseUp(win, where);
}

bool DoubleClick(WINDOW win, PNT where) {
    g_clicks = 0;
    bool ok = MouseDown(win, where) && MouseUp(win, where);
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
    steps = std::max(1, steps);
    for (int32_t i = 1; i <= steps; ++i) {
        PNT p =
            MakePoint(from.h + (to.h - from.h) * i / steps, from.v + (to.v - from.v) * i / steps);
        MouseMove(win, p, true);
    }
    return MouseUp(win, to);
}

bool ClickControl(WINDOW ctl) {
    return Click(ctl, Middle(ctl));
}

bool DoubleClickThroughDisplay(WINDOW win, PNT where) {
    Spot s;
    if (!Locate(win, where, &s) || !s.window->shown()) {
        return false;
    }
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
        b.state = press % 2 == 0 ? 0 : Button1Mask;
        b.button = Button1;
        b.same_screen = True;
        XSendEvent(fl_display, b.window, False, ButtonPressMask | ButtonReleaseMask, &ev);
    }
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
        return key + 32;
    }
    return key;
}

bool PressKey(int32_t key, bool shift, bool control) {
    int fltk_key = FltkKey(key, &shift);
    char text[2] = {0, 0};
    int length = 0;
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
        if (item.text && item.callback() && reinterpret_cast<intptr_t>(item.user_data()) == tag) {
            if (!item.active()) {
                return false;
            }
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

namespace {

std::function<void()> g_menu_open;

void MenuOpenCheck(void*) {
    std::function<void()> fn = std::move(g_menu_open);
    g_menu_open = nullptr;
    if (fn && Fl::grab() != nullptr) {
        fn();
    }
}

}  // namespace

void OnMenuOpen(std::function<void()> fn) {
    Fl::remove_timeout(MenuOpenCheck);
    g_menu_open = std::move(fn);
    if (g_menu_open) {
        Fl::add_timeout(0.0, MenuOpenCheck);
    }
}

bool PressScrollbar(WINDOW win, int32_t what) {
    WinRecord* rec = Live(win);
    if (!rec || !rec->vbar) {
        return false;
    }
    int32_t y = BarSpot(*rec->vbar, what);
    if (y < 0 || what == SC_THUMB) {
        return false;
    }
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
    return Drag(win, MakePoint(x, y), MakePoint(x, int64_t{y} + dy), 2);
}

void OnDialogOpen(int32_t rid, std::function<void(WINDOW)> fn) {
    if (fn) {
        L().dialogOpenHooks[rid] = std::move(fn);
    } else {
        L().dialogOpenHooks.erase(rid);
    }
}

void SetBoxResponder(BoxResponder responder) {
    L().boxResponder = std::move(responder);
}

std::vector<BoxShown> BoxLog() {
    std::vector<BoxShown> out;
    for (const auto& [kind, text, buttons, answer] : L().boxLog) {
        out.push_back(BoxShown{kind, text, buttons, answer});
    }
    return out;
}

void ClearBoxLog() {
    L().boxLog.clear();
}

WINDOW Focused() {
    return xvt_scr_get_focus_vobj();
}

WINDOW Trapped() {
    return Live(L().trapped) ? L().trapped : NULL_WIN;
}

bool IsModalOpen() {
    return !L().modal.empty() || L().modalBoxes > 0;
}

namespace {
const MENU_ITEM* MenuItemOf(WINDOW win, int32_t tag) {
    WinRecord* rec = Live(win);
    return rec && rec->menu ? xvt_res::FindMenuItem(rec->menu->tree, tag) : nullptr;
}
const Fl_Menu_Item* FlItemOf(WINDOW win, int32_t tag) {
    WinRecord* rec = Live(win);
    if (!rec || !rec->menu) {
        return nullptr;
    }
    for (const Fl_Menu_Item& item : rec->menu->shown->items) {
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
    if (auto* b = dynamic_cast<Fl_Browser*>(w)) {
        for (int i = 1; i <= b->size(); ++i) {
            out.push_back(xvt_text::FromFltk(b->text(i) ? b->text(i) : ""));
        }
    } else if (auto* m = dynamic_cast<Fl_Menu_*>(w)) {
        for (int i = 0; i < m->size() - 1; ++i) {
            out.push_back(xvt_text::FromFltk(m->menu()[i].text ? m->menu()[i].text : ""));
        }
    } else if (auto* ic = dynamic_cast<Fl_Input_Choice*>(w)) {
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
    if ((w->align() & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT)) && space_w > 11) {
        space_w -= 6;
    }
    fl_font(w->labelfont(), w->labelsize());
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
    if (auto* b = dynamic_cast<Fl_Browser*>(w)) {
        for (int i = 1; i <= b->size(); ++i) {
            if (b->selected(i)) {
                out.push_back(i - 1);
            }
        }
    } else if (auto* m = dynamic_cast<Fl_Menu_*>(w); m && m->mvalue()) {
        out.push_back(static_cast<int32_t>(m->mvalue() - m->menu()));
    }
    return out;
}

RCT ScrollbarRect(WINDOW win) {
    WinRecord* rec = Live(win);
    if (!rec || !rec->vbar) {
        return RCT{};
    }
    int32_t left = rec->vbar->x() - rec->pane->x();
    int32_t top = rec->vbar->y() - rec->pane->y();
    return xvt_layout::MakeRect(top, left, top + rec->vbar->h(), left + rec->vbar->w());
}

}  // namespace kestrel::xvt_test
