// Application start and the event loop: the display, the start of the layer, the loop's idle
// check, nested loops, SIGTERM, and the marks other programs find our windows by.

#include <FL/Enumerations.H>
#include <X11/Xatom.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "xvt/internal.h"

namespace kestrel::xvt_internal {

void UpdateCheck(void*) {
    Layer& layer = L();
    if (!layer.running) {
        return;
    }
    SyncFocus();
    DispatchPendingUpdates();
    if (layer.busy) {
        // The wait cursor lasts until the program waits for the next event.
        layer.busy = false;
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
            // Back to the cursor the window keeps (a window waiting for its server keeps its own).
            auto* top = dynamic_cast<XvtTopWindow*>(w);
            WinRecord* rec = top ? Live(top->owner_) : nullptr;
            w->cursor(rec && rec->cursor == CURSOR_WAIT ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT);
        }
    }
}

void WakeNestedLoops() {
    // A change made inside a timeout is otherwise seen only once the next event comes.
    if (L().nestedLoops > 0) {
        Fl::awake();
    }
}

void RunNestedLoop(const std::function<bool()>& done) {
    Layer& layer = L();
    ++layer.nestedLoops;
    while (layer.running && !layer.taskDestroyPending && !done()) {
        Fl::wait(1e20);
    }
    --layer.nestedLoops;
}

void MakeTransientForWindowBelow(Fl_Window* window) {
    if (!window->shown()) {
        return;
    }
    // The window the user was working in: the most recent one to get an event.
    for (Fl_Window* below = Fl::first_window(); below; below = Fl::next_window(below)) {
        if (below != window && !below->parent() && below->visible() && !below->override()) {
            XSetTransientForHint(fl_display, fl_xid(window), fl_xid(below));
            return;
        }
    }
}

// Other programs find our windows by process (_NET_WM_PID on this host, as
// WM_CLIENT_MACHINE says) and ask whether we still answer (_NET_WM_PING); FLTK 1.3 is not
// relied upon for either.
void MarkDesktopWindow(Fl_Window* window) {
    if (!window->shown() || window->parent()) {
        return;
    }
    const Window xid = fl_xid(window);
    long pid = getpid();
    XChangeProperty(fl_display, xid, XInternAtom(fl_display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        char* hostText = host;
        XTextProperty machine{};
        if (XStringListToTextProperty(&hostText, 1, &machine) != 0) {
            XSetWMClientMachine(fl_display, xid, &machine);
            XFree(machine.value);
        }
    }
    Atom protocols[2] = {XInternAtom(fl_display, "WM_DELETE_WINDOW", False),
                         XInternAtom(fl_display, "_NET_WM_PING", False)};
    XSetWMProtocols(fl_display, xid, protocols, 2);
    XFlush(fl_display);  // others may look before our loop next flushes
}

namespace {

// The pong goes back to the root, as the asker expects.
int AnswerPing(void* event, void*) {
    auto* e = static_cast<XEvent*>(event);
    if (e->type != ClientMessage ||
        e->xclient.message_type != XInternAtom(fl_display, "WM_PROTOCOLS", False) ||
        static_cast<Atom>(e->xclient.data.l[0]) != XInternAtom(fl_display, "_NET_WM_PING", False)) {
        return 0;
    }
    XEvent pong = *e;
    const Window root = RootWindow(fl_display, fl_screen);
    pong.xclient.window = root;
    XSendEvent(fl_display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &pong);
    return 1;
}

}  // namespace

namespace {

// The one look of every window, dialog and box: the scheme that sits best on a current Linux
// desktop.
constexpr const char* kScheme = "gtk+";

// FLTK reads its preferences with the first option asked for, below $HOME/.fltk, and writes
// them back there. Every option has our own value below, so none is read: HOME names a place
// below which nothing exists or can be made for that read (no user's home, no Root, written).
void ReadFltkPreferencesFromNowhere() {
    static bool read = false;
    if (read) {
        return;
    }
    read = true;
    const char* home = getenv("HOME");
    std::string saved = home ? home : "";
    setenv("HOME", "/dev/null", 1);            // not a directory, even for root
    (void)Fl::option(Fl::OPTION_ARROW_FOCUS);  // read once per process
    if (home) {
        setenv("HOME", saved.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

}  // namespace

bool OpenDisplay() {
    Layer& layer = L();
    if (layer.displayOpen) {
        return true;
    }
    Display* display = XOpenDisplay(nullptr);
    for (int attempt = 0; !display && attempt < 3 && getenv("DISPLAY"); ++attempt) {
        usleep(50 * 1000);  // a server busy accepting many clients at once
        display = XOpenDisplay(nullptr);
    }
    if (!display) {
        return false;
    }
    static bool locked = false;
    if (!locked) {
        Fl::lock();  // enables Fl::awake from other threads; FLTK stays on this thread
        locked = true;
    }
    fl_open_display(display);
    static bool pingAnswered = false;
    if (!pingAnswered) {
        Fl::add_system_handler(AnswerPing, nullptr);
        pingAnswered = true;
    }
    ReadFltkPreferencesFromNowhere();
    // Our own option values, whatever the desktop's FLTK preferences say.
    Fl::option(Fl::OPTION_ARROW_FOCUS, false);
    Fl::option(Fl::OPTION_VISIBLE_FOCUS, true);
    Fl::option(Fl::OPTION_DND_TEXT, false);
    Fl::option(Fl::OPTION_SHOW_TOOLTIPS, true);
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
    Fl::scheme(kScheme);
    layer.displayOpen = true;
    return true;
}

bool StartLayer(EVENT_HANDLER task_eh, const XVT_CONFIG* config) {
    Layer& layer = L();
    if (layer.running || !OpenDisplay()) {
        return false;
    }
    layer.running = true;
    layer.uiThread = ThisThread();
    if (config && config->base_appl_name && *config->base_appl_name) {
        // Desktops group and name the windows of a program by their class (WM_CLASS).
        Fl_Window::default_xclass(config->base_appl_name);
    }
    layer.boxLog.clear();
    layer.taskDestroyPending = false;
    Fl::add_check(UpdateCheck);
    InstallInputFilter();

    layer.screen = NewRecord(W_SCREEN, NULL_WIN);
    WinRecord* screen = Any(layer.screen);
    screen->visible = true;
    screen->mask = 0;

    layer.task = NewRecord(W_TASK, layer.screen);
    WinRecord* task = Any(layer.task);
    task->eh = task_eh;
    task->mask = EM_ALL;
    task->visible = true;
    if (config && config->taskwin_title) {
        task->title = config->taskwin_title;
    }
    screen->children.push_back(layer.task);

    EVENT ev{};
    ev.type = E_CREATE;
    Dispatch(layer.task, &ev);
    if (WinRecord* t = Live(layer.task)) {
        t->lastWidth = ScreenWidth();
        t->lastHeight = ScreenHeight();
        EVENT size{};
        size.type = E_SIZE;
        size.v.size.width = t->lastWidth;
        size.v.size.height = t->lastHeight;
        Dispatch(layer.task, &size);
    }
    return true;
}

namespace {

// SIGTERM (the desktop session ending, or a plain kill) becomes the session-end message on the
// user-interface thread; the signal handler only writes a byte to a pipe.
int g_term_pipe[2] = {-1, -1};

void OnTerm(int) {
    char c = 1;
    ssize_t n = write(g_term_pipe[1], &c, 1);
    (void)n;
}

void TermRequested(int fd, void*) {
    char buf[16];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    Layer& layer = L();
    if (!layer.running) {
        return;
    }
    if (layer.hook) {
        native::EndSession();  // closes the task window after the hook
    } else {
        EVENT ev{};
        ev.type = E_QUIT;
        ev.v.query = true;
        Dispatch(layer.task, &ev);
    }
}

class TermWatch {
  public:
    TermWatch() {
        if (pipe2(g_term_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            g_term_pipe[0] = g_term_pipe[1] = -1;
            return;
        }
        struct sigaction action {};
        action.sa_handler = OnTerm;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, &previous_);
        Fl::add_fd(g_term_pipe[0], FL_READ, TermRequested);
    }
    ~TermWatch() {
        if (g_term_pipe[0] < 0) {
            return;
        }
        sigaction(SIGTERM, &previous_, nullptr);
        Fl::remove_fd(g_term_pipe[0]);
        close(g_term_pipe[0]);
        close(g_term_pipe[1]);
        g_term_pipe[0] = g_term_pipe[1] = -1;
    }
    TermWatch(const TermWatch&) = delete;
    TermWatch& operator=(const TermWatch&) = delete;

  private:
    struct sigaction previous_ {};
};

}  // namespace

}  // namespace kestrel::xvt_internal

// --- the API -------------------------------------------------------------------------------

namespace kestrel {

using namespace xvt_internal;

void xvt_app_create(int /*argc*/, char** /*argv*/, unsigned long /*flags*/, EVENT_HANDLER task_eh,
                    XVT_CONFIG* config) {
    // Watched from before the task window's E_CREATE: a SIGTERM during the start-up is taken
    // up once the loop runs, instead of ending the process as the default action does.
    TermWatch term;
    if (!StartLayer(task_eh, config)) {
        return;
    }
    while (!TeardownIfPending()) {
        Fl::wait(1e20);
    }
}

void xvt_app_allow_quit() {
    EVENT ev{};
    ev.type = E_QUIT;
    ev.v.query = false;
    Dispatch(L().task, &ev);
}

void xvtv_app_destroy() {
    xvt_vobj_destroy(L().task);
}

}  // namespace kestrel
