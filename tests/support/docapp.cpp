// A small document application for the desktop tests (plain Xlib, so that every property is
// the one we set).
//
//   docapp [--log FILE] [--save-as] [--dialog TITLE] [--hang-at-start S] [--no-ping]
//          [--iconic] [--no-pid] [--desktop N] TITLE...
//
// Opens one top-level window per TITLE ("" gives an untitled one) with _NET_WM_PID (unless
// --no-pid, as older X clients do), WM_CLIENT_MACHINE and WM_PROTOCOLS (WM_DELETE_WINDOW,
// _NET_WM_PING unless --no-ping), and logs to FILE, one line each:
//   saved TITLE        Ctrl+S reached the window (with --save-as: a transient "Save As" opens)
//   key TITLE KEYSYM   any other key press
//   focus TITLE        the window got the input focus
//   mapped TITLE       the window was mapped (also after being restored from an icon)
//   deleted TITLE      WM_DELETE_WINDOW came; the window is destroyed
//   ping TITLE         a _NET_WM_PING was answered
// --dialog (may be repeated) opens a transient dialog with that title over the first window.
// --hang-at-start stops handling events for S seconds once the windows are up.
// --iconic asks for the windows to start minimised; --desktop asks for them on workspace N
// (from 0).
// Prints "ready PID" when its windows exist; ends when its standard input closes.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

int g_log = -1;

void Log(const std::string& line) {
    if (g_log >= 0) {
        std::string text = line + "\n";
        if (write(g_log, text.data(), text.size()) < 0) {
            std::perror("docapp: log");
        }
    }
}

struct App {
    Display* display = nullptr;
    Window root = 0;
    std::map<Window, std::string> titles;
    Atom wmProtocols = 0, wmDelete = 0, netPing = 0, netPid = 0, netName = 0, utf8 = 0, netType = 0,
         netTypeDialog = 0;
    bool ping = true;
    bool pid = true;
    long desktop = -1;

    Window Open(const std::string& title, Window transientFor, bool iconic) {
        Window w = XCreateSimpleWindow(display, root, 40 + 30 * static_cast<int>(titles.size()),
                                       40 + 30 * static_cast<int>(titles.size()), 240, 120, 1,
                                       BlackPixel(display, 0), WhitePixel(display, 0));
        XSelectInput(display, w, KeyPressMask | FocusChangeMask | StructureNotifyMask);
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        XTextProperty machine{};
        char* hostText = host;
        XStringListToTextProperty(&hostText, 1, &machine);
        XSetWMClientMachine(display, w, &machine);
        XFree(machine.value);
        if (!title.empty()) {
            XStoreName(display, w, title.c_str());
            XChangeProperty(display, w, netName, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title.data()),
                            static_cast<int>(title.size()));
        }
        if (pid) {
            long own = getpid();
            XChangeProperty(display, w, netPid, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&own), 1);
        }
        if (desktop >= 0) {
            // Read by the window manager when it takes the window on.
            XChangeProperty(display, w, XInternAtom(display, "_NET_WM_DESKTOP", False), XA_CARDINAL,
                            32, PropModeReplace, reinterpret_cast<unsigned char*>(&desktop), 1);
        }
        Atom protocols[2] = {wmDelete, netPing};
        XSetWMProtocols(display, w, protocols, ping ? 2 : 1);
        XWMHints hints{};
        hints.flags = InputHint | StateHint;
        hints.input = True;
        hints.initial_state = iconic ? IconicState : NormalState;
        XSetWMHints(display, w, &hints);
        if (transientFor) {
            XSetTransientForHint(display, w, transientFor);
            long type = static_cast<long>(netTypeDialog);
            XChangeProperty(display, w, netType, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&type), 1);
        }
        titles[w] = title;
        XMapWindow(display, w);
        return w;
    }

    void Handle(XEvent& event, bool saveAs) {
        auto it = titles.find(event.xany.window);
        const std::string title = it != titles.end() ? it->second : std::string("?");
        switch (event.type) {
            case KeyPress: {
                KeySym sym = XLookupKeysym(&event.xkey, 0);
                if (IsModifierKey(sym)) {
                    break;
                }
                if (sym == XK_s && (event.xkey.state & ControlMask)) {
                    if (saveAs) {
                        Log("save-as " + title);
                        Open("Save As", event.xkey.window, false);
                    } else {
                        Log("saved " + title);
                    }
                } else {
                    const char* name = XKeysymToString(sym);
                    Log("key " + title + " " + (name ? name : "?"));
                }
                break;
            }
            case FocusIn:
                if (event.xfocus.detail != NotifyPointer && event.xfocus.detail != NotifyInferior) {
                    Log("focus " + title);
                }
                break;
            case MapNotify:
                Log("mapped " + title);
                break;
            case ClientMessage:
                if (event.xclient.message_type == wmProtocols &&
                    static_cast<Atom>(event.xclient.data.l[0]) == wmDelete) {
                    Log("deleted " + title);
                    titles.erase(event.xclient.window);
                    XDestroyWindow(display, event.xclient.window);
                } else if (event.xclient.message_type == wmProtocols &&
                           static_cast<Atom>(event.xclient.data.l[0]) == netPing) {
                    Log("ping " + title);
                    XEvent pong = event;
                    pong.xclient.window = root;
                    XSendEvent(display, root, False,
                               SubstructureNotifyMask | SubstructureRedirectMask, &pong);
                }
                break;
            default:
                break;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    App app;
    bool saveAs = false, iconic = false;
    int hangSeconds = 0;
    std::vector<std::string> dialogs;
    std::vector<std::string> titles;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--log" && i + 1 < argc) {
            g_log = open(argv[++i], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        } else if (a == "--save-as") {
            saveAs = true;
        } else if (a == "--dialog" && i + 1 < argc) {
            dialogs.push_back(argv[++i]);
        } else if (a == "--hang-at-start" && i + 1 < argc) {
            hangSeconds = std::atoi(argv[++i]);
        } else if (a == "--no-ping") {
            app.ping = false;
        } else if (a == "--iconic") {
            iconic = true;
        } else if (a == "--no-pid") {
            app.pid = false;
        } else if (a == "--desktop" && i + 1 < argc) {
            app.desktop = std::atol(argv[++i]);
        } else {
            titles.push_back(a);
        }
    }
    app.display = XOpenDisplay(nullptr);
    if (!app.display) {
        std::fprintf(stderr, "docapp: no display\n");
        return 2;
    }
    app.root = DefaultRootWindow(app.display);
    app.wmProtocols = XInternAtom(app.display, "WM_PROTOCOLS", False);
    app.wmDelete = XInternAtom(app.display, "WM_DELETE_WINDOW", False);
    app.netPing = XInternAtom(app.display, "_NET_WM_PING", False);
    app.netPid = XInternAtom(app.display, "_NET_WM_PID", False);
    app.netName = XInternAtom(app.display, "_NET_WM_NAME", False);
    app.utf8 = XInternAtom(app.display, "UTF8_STRING", False);
    app.netType = XInternAtom(app.display, "_NET_WM_WINDOW_TYPE", False);
    app.netTypeDialog = XInternAtom(app.display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    Window first = 0;
    for (const std::string& title : titles) {
        Window w = app.Open(title, 0, iconic);
        first = first ? first : w;
    }
    for (const std::string& dialog : dialogs) {
        if (first) {
            app.Open(dialog, first, false);
        }
    }
    XSync(app.display, False);
    std::printf("ready %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    if (hangSeconds > 0) {
        sleep(static_cast<unsigned>(hangSeconds));
    }
    for (;;) {
        while (XPending(app.display) > 0) {
            XEvent event;
            XNextEvent(app.display, &event);
            app.Handle(event, saveAs);
        }
        XFlush(app.display);
        pollfd fds[2] = {{ConnectionNumber(app.display), POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char c;
            if (read(0, &c, 1) <= 0) {
                break;
            }
        }
    }
    XCloseDisplay(app.display);
    return 0;
}
