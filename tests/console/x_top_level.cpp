/*
 * Looks at the X display over connections of its own and acts on it: it finds a process's windows
 * by title and _NET_WM_PID, reads their place, class and pixels, and sends clicks, keys, close
 * requests and pings. Window ids are looked up anew in each call, since a window can go at any
 * moment; an error about one that went is swallowed and shows as a failed result. Clicks and keys
 * go through XTest and then WaitOnDisplay, which asks a condition again between display events
 * until it holds or the time is up.
 */
#include "tests/console/x_top_level.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "xvt/resource.h"

namespace kestrel::testing {

namespace {

// Other programs' windows come and go between the calls: an error about one that went is no
// reason to end the test (the default handler exits).
int IgnoreError(Display*, XErrorEvent*) {
    // Xlib ignores this value; callers learn of a failure from the result of their own request.
    return 0;
}

// Holds the default display open for one scope, with IgnoreError in place meanwhile. The handler
// belongs to the whole process, so nested instances, as when ClickOnScreen calls WaitOnDisplay,
// have to end in reverse order for the first handler to come back.
class Connection {
  public:
    // XOpenDisplay gives null when no display can be reached, so callers test Get() before they
    // use it.
    Connection() : previous_(XSetErrorHandler(IgnoreError)), display_(XOpenDisplay(nullptr)) {}
    ~Connection() {
        if (display_) {
            // Closed before the old handler returns, because closing syncs with the server and can
            // still bring in errors of earlier requests.
            XCloseDisplay(display_);
        }
        XSetErrorHandler(previous_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Display* Get() const { return display_; }

  private:
    int (*previous_)(Display*, XErrorEvent*);
    Display* display_;
};

// The process id the client wrote on its window, or 0 when the property is missing or has another
// form. A program that does not set it cannot be found by pid.
pid_t WindowPid(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data) {
        if (format == 32 && count == 1) {
            // Xlib hands out items of format 32 as longs, which take 8 bytes on 64-bit Linux, so
            // the value must not be read as a 32-bit integer.
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        }
        XFree(data);
    }
    return pid;
}

// The window's parent; 0 for the root or a window that has gone.
Window ParentOf(Display* display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) {
        return 0;
    }
    // The list is of no use here, but Xlib allocates it and the caller has to free it.
    if (children) {
        XFree(children);
    }
    return parent;
}

// The process's top-level window with the title (`whole`), or whose title begins with it; 0
// when there is none: a child of the root, or, under a window manager, the client inside its
// frame one level down.
Window FindTopLevel(Display* display, pid_t pid, const char* title, bool whole = true,
                    std::string* found_title = nullptr, Window parentOf = 0, int depth = 0) {
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, parentOf != 0 ? parentOf : root, &root, &parent, &children, &count)) {
        // XQueryTree lists children from the bottom of the stack to the top, so of several matches
        // on one level the lowest is taken.
        for (unsigned int i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name) {
                bool match = whole ? std::strcmp(name, title) == 0
                                   : std::strncmp(name, title, std::strlen(title)) == 0;
                // A pid of 0 accepts a window of any process.
                if (match && (pid == 0 || WindowPid(display, children[i]) == pid)) {
                    found = children[i];
                    if (found_title) {
                        *found_title = name;
                    }
                }
                XFree(name);
            }
        }
        // Goes deeper only when the whole level had no match, so a direct child of the root wins
        // over a client in a frame. The call passes depth 1, which ends the recursion there.
        for (unsigned int i = 0; i < count && !found && depth == 0; ++i) {
            found = FindTopLevel(display, pid, title, whole, found_title, children[i], 1);
        }
        XFree(children);
    }
    return found;
}

}  // namespace

bool TopLevelExists(pid_t pid, const char* title) {
    Connection connection;
    return connection.Get() && FindTopLevel(connection.Get(), pid, title) != 0;
}

namespace {

// The viewable windows of the process (0: any) with the title among the children of `parent`,
// and, from the root, one level down (a window manager's frames hold the clients).
int CountTopLevels(Display* display, pid_t pid, const char* title, Window parentOf, int depth) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int found = 0;
    if (XQueryTree(display, parentOf, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes{};
            if (XFetchName(display, children[i], &name) && name) {
                // Adds 1 when all four conditions hold. IsViewable also leaves out a mapped window
                // whose frame is unmapped, as for a client on its way in or out.
                found += std::strcmp(name, title) == 0 &&
                         (pid == 0 || WindowPid(display, children[i]) == pid) &&
                         XGetWindowAttributes(display, children[i], &attributes) &&
                         attributes.map_state == IsViewable;
                XFree(name);
            } else if (depth == 0) {
                // Looks only into children without a title; one with a title has already been
                // judged as a top-level window.
                found += CountTopLevels(display, pid, title, children[i], 1);
            }
        }
        XFree(children);
    }
    return found;
}

}  // namespace

int TopLevelCount(pid_t pid, const char* title) {
    Connection connection;
    Display* display = connection.Get();
    return display ? CountTopLevels(display, pid, title, DefaultRootWindow(display), 0) : 0;
}

// Gives the whole title of the match. It stays empty without a display or a match, since
// FindTopLevel writes it only when it finds a window.
std::string TopLevelTitleStarting(pid_t pid, const char* start) {
    Connection connection;
    std::string title;
    if (connection.Get()) {
        (void)FindTopLevel(connection.Get(), pid, start, false, &title);
    }
    return title;
}

// Asks the window to close the way a window manager's close button does, so the program may still
// put up a question or refuse. True means that a window was found and the request made, not that
// the window has closed.
bool CloseTopLevel(pid_t pid, const char* title) {
    Connection connection;
    Display* display = connection.Get();
    if (!display) {
        return false;
    }
    Window window = FindTopLevel(display, pid, title);
    if (window) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = window;
        ev.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events that client selected.
        XSendEvent(display, window, False, NoEventMask, &ev);
        XSync(display, False);
    }
    return window != 0;
}

bool TopLevelRect(pid_t pid, const char* title, ScreenRect& rect, bool whole) {
    Connection connection;
    Display* display = connection.Get();
    Window window = display ? FindTopLevel(display, pid, title, whole) : 0;
    XWindowAttributes attributes{};
    Window child = 0;
    // A window's own x and y are relative to its parent, which may be a frame, so its origin is
    // translated to the root's coordinates instead.
    if (!window || !XGetWindowAttributes(display, window, &attributes) ||
        !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rect.x, &rect.y,
                               &child)) {
        return false;
    }
    rect.width = attributes.width;
    rect.height = attributes.height;
    return true;
}

// Works out a control's place from the dialog template, scaling dialog units by the window's
// actual size. A negative fromTop aims at the control's centre; any other value is a distance in
// pixels below its top edge. False when the window or the id is not found, or when the click
// fails.
bool ClickControl(pid_t pid, const char* title, const xvt_res::DialogTemplate& dialog, int id,
                  bool whole, int fromTop) {
    ScreenRect rect;
    if (!TopLevelRect(pid, title, rect, whole)) {
        return false;
    }
    for (const xvt_res::DialogItem& item : dialog.items) {
        if (item.id == id) {
            // The centre is x + cx / 2, doubled above and below the line to stay in whole numbers.
            // An item at 10 and 40 wide, in a dialog of 200 units shown 400 pixels wide, gives (20
            // + 40) * 400 / 400 = 60 pixels from the left edge.
            const int x = rect.x + (2 * item.x + item.cx) * rect.width / (2 * dialog.cx);
            const int y = fromTop < 0
                              ? rect.y + (2 * item.y + item.cy) * rect.height / (2 * dialog.cy)
                              : rect.y + item.y * rect.height / dialog.cy + fromTop;
            return ClickOnScreen(x, y);
        }
    }
    return false;
}

// The height of the window manager's frame above the client area; 0 when the window is not found
// or carries no _NET_FRAME_EXTENTS, as without a window manager.
int TopLevelFrameTop(pid_t pid, const char* title) {
    Connection connection;
    Display* display = connection.Get();
    Window window = display ? FindTopLevel(display, pid, title) : 0;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int top = 0;
    if (window &&
        XGetWindowProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4,
                           False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data) {
        if (format == 32 && count == 4) {
            // The extents come in the order left, right, top, bottom.
            top = static_cast<int>(reinterpret_cast<unsigned long*>(data)[2]);
        }
        XFree(data);
    }
    return top;
}

std::pair<std::string, std::string> TopLevelClass(pid_t pid, const char* title) {
    Connection connection;
    Display* display = connection.Get();
    Window window = display ? FindTopLevel(display, pid, title) : 0;
    XClassHint hint{};
    if (!window || !XGetClassHint(display, window, &hint)) {
        return {};
    }
    // Copied before the hint's strings are freed, as Xlib allocated them for the caller; either
    // may be null.
    std::pair<std::string, std::string> names{hint.res_name ? hint.res_name : "",
                                              hint.res_class ? hint.res_class : ""};
    XFree(hint.res_name);
    XFree(hint.res_class);
    return names;
}

namespace {

bool ButtonHeld(Display* display) {
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y,
                  &mask);
    return (mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) != 0;
}

bool KeyHeld(Display* display, KeyCode key) {
    char keys[32] = {};
    XQueryKeymap(display, keys);
    // The keymap has one bit per keycode, lowest bit first: keycode 38 is bit 6 of byte 4.
    // Keycodes start at 8, so the 0 that stands for no modifier reads as not held.
    return (keys[key / 8] & (1 << (key % 8))) != 0;
}

}  // namespace

// Moves the display's real pointer to the place and clicks button 1 there, on whatever window is
// uppermost. False without a display or XTest, or when the button still counts as down after 60
// seconds.
bool ClickOnScreen(int x, int y) {
    Connection connection;
    Display* display = connection.Get();
    int event = 0, error = 0, major = 0, minor = 0;
    if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        return false;
    }
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    // The faked events wait in Xlib's buffer until this sends them and the server has processed
    // them.
    XSync(display, False);
    // A window manager that takes the press (to focus and raise the window) holds the pointer's
    // events until it passes the press on: till then the button is down for every program, and
    // the release reaches it later, closing a menu that a key opened meanwhile.
    return WaitOnDisplay([&] { return !ButtonHeld(display); }, 60);
}

namespace {

// The window the server sends a key to now: the focus window or, where the focus follows the
// pointer (PointerRoot) or the pointer is inside the focus window, the deepest window the pointer
// is in; 0 when the keys go nowhere.
Window KeyWindow(Display* display) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None) {
        return 0;
    }
    // Goes down from the root one child at a time until the pointer is in no deeper window. The
    // limit bounds the walk, as pointer and windows may move between the calls.
    Window window = DefaultRootWindow(display);
    for (int depth = 0; depth < 32; ++depth) {
        Window rootOut = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(display, window, &rootOut, &child, &rootX, &rootY, &x, &y, &mask) ||
            child == 0) {
            break;
        }
        window = child;
    }
    if (focus == PointerRoot) {
        return window;
    }
    // Climbs from the pointer's window: if the focus window is met on the way, the pointer is
    // inside it and the keys go to the deeper window. Otherwise they go to the focus window
    // itself.
    for (Window inside = window; inside != 0; inside = ParentOf(display, inside)) {
        if (inside == focus) {
            return window;
        }
    }
    return focus;
}

// The program's top-level window that holds `window` (itself, or one of its ancestors with a
// title); 0 for the root and a window manager's frames and windows.
Window TopLevelHolding(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    for (int depth = 0; window != 0 && window != root && depth < 32; ++depth) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            XFree(name);
            // A title alone is not enough: a window without a process id is passed over and the
            // climb goes on.
            if (WindowPid(display, window) != 0) {
                return window;
            }
        }
        window = ParentOf(display, window);
    }
    return 0;
}

// Whether keys pressed now reach a program: one of its windows, or its pulled-down menu (an
// override-redirect window, which holds the keyboard while it is open).
bool KeysReachAProgram(Display* display) {
    Window window = KeyWindow(display);
    if (window == 0 || TopLevelHolding(display, window) != 0) {
        return window != 0;
    }
    const Window root = DefaultRootWindow(display);
    // Climbs to the child of the root, the level at which a menu's window sits. If the window goes
    // away meanwhile, ParentOf gives 0, the attributes cannot be read and the answer is false.
    for (Window parent = ParentOf(display, window); parent != 0 && parent != root;
         parent = ParentOf(display, window)) {
        window = parent;
    }
    XWindowAttributes attributes{};
    return window != root && XGetWindowAttributes(display, window, &attributes) &&
           attributes.override_redirect && attributes.map_state == IsViewable;
}

}  // namespace

bool TopLevelHasKeyboard(pid_t pid, const char* title) {
    Connection connection;
    Display* display = connection.Get();
    const Window window = display ? FindTopLevel(display, pid, title) : 0;
    // KeyWindow and TopLevelHolding can both give 0, so without the first test a missing window
    // would count as having the keyboard.
    return window != 0 && TopLevelHolding(display, KeyWindow(display)) == window;
}

// Plays the window manager's part in _NET_WM_PING: the program is expected to send the message
// back to the root. An answer shows that it still handles its events, which a window merely
// standing on the screen does not.
bool TopLevelAnswersPing(pid_t pid, const char* title, int seconds) {
    Connection connection;
    Display* display = connection.Get();
    const Window window = display ? FindTopLevel(display, pid, title) : 0;
    if (!window) {
        return false;
    }
    const Window root = DefaultRootWindow(display);
    // The answer is addressed to the root, and only connections that selected such events there
    // receive it. Selected before the ping goes out, so that a quick answer is not missed.
    XSelectInput(display, root, SubstructureNotifyMask);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    static long stamp = 0;
    // A new number for each ping, put where the timestamp belongs and returned with the answer, so
    // that a late answer to an earlier ping is not taken for this one.
    const long sent = ++stamp;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = sent;
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        // Empties Xlib's queue before sleeping: events already read from the connection no longer
        // make it readable, and select would sleep although they are there.
        while (XPending(display) > 0) {
            XEvent got{};
            XNextEvent(display, &got);
            if (got.type == ClientMessage && got.xclient.message_type == protocols &&
                static_cast<Atom>(got.xclient.data.l[0]) == ping && got.xclient.data.l[1] == sent) {
                return true;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        const int fd = ConnectionNumber(display);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        // select takes whole seconds and the rest apart: 2500000 microseconds become 2 and 500000.
        timeval timeout{static_cast<time_t>(left.count() / 1000000),
                        static_cast<suseconds_t>(left.count() % 1000000)};
        (void)select(fd + 1, &readable, nullptr, nullptr, &timeout);
    }
}

// Presses and releases a key, with a modifier held around it unless that is 0; both are keysyms.
// False without a display or XTest, when a keysym has no key in the current layout, or when either
// wait runs out.
bool PressKeysOnScreen(unsigned long modifier, unsigned long key) {
    Connection connection;
    Display* display = connection.Get();
    int event = 0, error = 0, major = 0, minor = 0;
    if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        return false;
    }
    const KeyCode held = modifier != 0 ? XKeysymToKeycode(display, modifier) : 0;
    // The keycode names the key and not its shift level: a capital letter's keysym gives the same
    // key as the small one, so Shift has to come as the modifier.
    const KeyCode pressed = XKeysymToKeycode(display, key);
    if (pressed == 0 || (modifier != 0 && held == 0)) {
        return false;
    }
    // Not while the keys would go to no program's window: a window manager hands the keyboard
    // on in steps (a window that closed leaves the focus following the pointer, which may be on
    // a frame going away), and keys pressed meanwhile are lost.
    if (!WaitOnDisplay([&] { return KeysReachAProgram(display); }, 60)) {
        return false;
    }
    // The modifier goes down first and up last, because a program reads it from the state that the
    // key's own event carries.
    if (held != 0) {
        XTestFakeKeyEvent(display, held, True, CurrentTime);
    }
    XTestFakeKeyEvent(display, pressed, True, CurrentTime);
    XTestFakeKeyEvent(display, pressed, False, CurrentTime);
    if (held != 0) {
        XTestFakeKeyEvent(display, held, False, CurrentTime);
    }
    XSync(display, False);
    // Held down while a grab holds the keyboard's events back (as for a click).
    return WaitOnDisplay([&] { return !KeyHeld(display, pressed) && !KeyHeld(display, held); }, 60);
}

// Asks done until it is true or the seconds have passed, looking again when something changes on
// the display. The connection opened here serves only to wake the loop; done may use another. It
// is asked at least once even with 0 seconds, and without a display its one answer is the result.
bool WaitOnDisplay(const std::function<bool()>& done, int seconds) {
    Connection connection;
    Display* display = connection.Get();
    if (!display) {
        return done();
    }
    const Window root = DefaultRootWindow(display);
    // Selected before the existing windows are listed, so that a window created in between is
    // still announced by CreateNotify.
    XSelectInput(display, root, SubstructureNotifyMask);
    // Event masks are kept per client, so watching a window here leaves the program's own
    // selection on it as it was.
    auto watch = [display](Window window) {
        XSelectInput(display, window, PropertyChangeMask | StructureNotifyMask | ExposureMask);
    };
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window rootReturn = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            watch(children[i]);
        }
        XFree(children);
    }
    // From here on the selections are in force, so a change after the first look at done leaves an
    // event behind.
    XSync(display, False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (done()) {
            return true;
        }
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (event.type == CreateNotify) {
                watch(event.xcreatewindow.window);
            }
        }
        // Asked again because the events just taken may announce the very change waited for, and
        // nothing else might come to end the sleep early.
        if (done()) {
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // A window painted after the last event it sent: nothing tells of it but the screen.
        left = std::min(left, std::chrono::microseconds(100000));
        const int fd = ConnectionNumber(display);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval timeout{static_cast<time_t>(left.count() / 1000000),
                        static_cast<suseconds_t>(left.count() % 1000000)};
        (void)select(fd + 1, &readable, nullptr, nullptr, &timeout);  // the loop asks again
    }
}

namespace {

// The screen's pixels within the rectangle, row by row, each as 0xRRGGBB.
std::vector<unsigned long> ScreenPixels(const ScreenRect& rect) {
    Connection connection;
    Display* display = connection.Get();
    if (!display) {
        return {};
    }
    // Taken from the root, so the picture is what the screen shows, with anything that covers the
    // window included. A rectangle reaching beyond the screen makes the request fail, and the
    // result is empty.
    XImage* image = XGetImage(display, DefaultRootWindow(display), rect.x, rect.y,
                              static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height),
                              AllPlanes, ZPixmap);
    if (!image) {
        return {};
    }
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    // Shifts a channel down to bit 0 and stretches it to 0..255: under the mask 0xF800 a full 31
    // becomes 255, and 16 becomes 16 * 255 / 31 = 131. The mask must not be 0, for which
    // __builtin_ctzl has no defined result.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = __builtin_ctzl(mask);
        return ((pixel & mask) >> shift) * 255 / (mask >> shift);
    };
    std::vector<unsigned long> pixels;
    pixels.reserve(static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height));
    for (int y = 0; y < rect.height; ++y) {
        for (int x = 0; x < rect.width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            pixels.push_back(channel(p, visual->red_mask) << 16 |
                             channel(p, visual->green_mask) << 8 | channel(p, visual->blue_mask));
        }
    }
    XDestroyImage(image);
    return pixels;
}

// Counts exact matches only, so the blended edge pixels of smoothed text are not included.
int CountIn(const std::vector<unsigned long>& pixels, unsigned long rgb) {
    return static_cast<int>(std::count(pixels.begin(), pixels.end(), rgb));
}

}  // namespace

std::vector<unsigned long> WindowPixels(pid_t pid, const char* title, bool whole) {
    ScreenRect rect;
    if (!TopLevelRect(pid, title, rect, whole) || rect.width <= 0 || rect.height <= 0) {
        return {};
    }
    return ScreenPixels(rect);
}

int CountInWindow(pid_t pid, const char* title, unsigned long rgb, bool whole) {
    return CountIn(WindowPixels(pid, title, whole), rgb);
}

// Counts within a part given in window coordinates. The part has to fit the window's width and
// height, or the count is 0, the same as for a colour that does not occur; the scheduling band,
// for one, needs a window at least 250 + 330 = 580 wide and 14 + 30 = 44 high.
int CountInWindowPart(pid_t pid, const char* title, unsigned long rgb, const ScreenRect& part) {
    ScreenRect rect;
    if (!TopLevelRect(pid, title, rect) || part.width <= 0 || part.height <= 0 ||
        part.x + part.width > rect.width || part.y + part.height > rect.height) {
        return 0;
    }
    return CountIn(
        ScreenPixels(ScreenRect{rect.x + part.x, rect.y + part.y, part.width, part.height}), rgb);
}

// Counts the open popups, such as pulled-down menus, of all programs on the display: no pid is
// asked for, and only direct children of the root are looked at, where override-redirect windows
// stay because window managers do not frame them.
int MappedPopups() {
    Connection connection;
    Display* display = connection.Get();
    if (!display) {
        return 0;
    }
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int popups = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            // The position test needs at least one pixel right of and below the screen's origin: a
            // window at x -100 and 100 wide ends at 0 and is left out, one 101 wide would count.
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.override_redirect && attributes.map_state == IsViewable &&
                attributes.x + attributes.width > 0 && attributes.y + attributes.height > 0) {
                ++popups;  // not the window manager's own off-screen windows
            }
        }
        XFree(children);
    }
    return popups;
}

}  // namespace kestrel::testing
