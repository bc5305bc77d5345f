#include "tests/console/x_top_level.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

namespace kestrel::testing {

namespace {

// Other programs' windows come and go between the calls: an error about one that went is no
// reason to end the test (the default handler exits).
int IgnoreError(Display*, XErrorEvent*) {
    return 0;
}

class Connection {
  public:
    Connection() : previous_(XSetErrorHandler(IgnoreError)), display_(XOpenDisplay(nullptr)) {}
    ~Connection() {
        if (display_) {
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
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        }
        XFree(data);
    }
    return pid;
}

// The process's top-level window with the title, 0 when there is none.
Window FindTopLevel(Display* display, pid_t pid, const char* title) {
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name) {
                if (std::strcmp(name, title) == 0 && WindowPid(display, children[i]) == pid) {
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

bool TopLevelExists(pid_t pid, const char* title) {
    Connection connection;
    return connection.Get() && FindTopLevel(connection.Get(), pid, title) != 0;
}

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
        XSendEvent(display, window, False, NoEventMask, &ev);
        XSync(display, False);
    }
    return window != 0;
}

}  // namespace kestrel::testing
