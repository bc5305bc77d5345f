#include "tests/console/x_top_level.h"

#include <X11/Xlib.h>

#include <cstring>

namespace kestrel::testing {

namespace {

// The top-level window with the title, 0 when there is none.
Window FindTopLevel(Display* display, const char* title) {
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name) {
                if (std::strcmp(name, title) == 0) {
                    found = children[i];
                }
                XFree(name);
            }
        }
        XFree(children);
    }
    return found;
}

}  // namespace

bool TopLevelExists(const char* title) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return false;
    }
    bool found = FindTopLevel(display, title) != 0;
    XCloseDisplay(display);
    return found;
}

bool CloseTopLevel(const char* title) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return false;
    }
    Window window = FindTopLevel(display, title);
    if (window) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = window;
        ev.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &ev);
        XFlush(display);
    }
    XCloseDisplay(display);
    return window != 0;
}

}  // namespace kestrel::testing
