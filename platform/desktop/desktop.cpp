/*
 * Lists, describes, activates, closes and pings windows over an X11 connection, and sends key
 * presses through XTest. Open makes the connection, interns the atoms and selects the root's
 * events; the public methods then work through Impl, which reads properties and sends client
 * messages. Requests on windows run under an ErrorTrap, since a window can vanish between two
 * calls. Events read from the connection pass through Take, so a wait for one thing does not lose
 * the window creations that AwaitNewWindows looks at. The methods with a timeout block the calling
 * thread until they have an answer or the deadline passes.
 */
#include "platform/desktop/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <thread>

namespace kestrel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Windows come and go under us: a request on a window that has just gone must fail quietly, not
// end the program as Xlib's default handler does.
std::atomic<int> g_lastXError{0};

// Xlib ignores the returned value and forbids requests to the server inside a handler, so the code
// is just stored for Sync to read.
int RecordXError(Display*, XErrorEvent* error) {
    g_lastXError = error->error_code;
    return 0;
}

// Records X errors for the length of a scope. The handler and the stored error are process-wide: a
// trap opened inside another clears what the outer one recorded, so call Sync on the outer trap
// before opening an inner one. Traps must end in the reverse order of their start, as nested
// scopes do, for the handlers to be restored correctly.
class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display) : display_(display) {
        // Errors arrive later than the requests that cause them. Syncing first delivers those of
        // earlier requests to the handler that was in force when they were made.
        XSync(display_, False);
        g_lastXError = 0;
        previous_ = XSetErrorHandler(RecordXError);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    ~ErrorTrap() {
        // Requests still under way must fail while the recorder is installed, or the previous
        // handler would get their errors.
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    // The error of the requests made since the trap was set (0: none).
    int Sync() {
        XSync(display_, False);
        // Reading also clears the error, so a second Sync reports later requests only.
        return g_lastXError.exchange(0);
    }

  private:
    Display* display_;
    XErrorHandler previous_ = nullptr;
};

// An empty result stands for failure. The last byte is kept out of gethostname's reach, so the
// text ends in a zero even if the name is cut.
std::string LocalHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

// WM_CLIENT_MACHINE may be the full or the short name of this host.
bool SameHost(const std::string& machine, const std::string& host) {
    // The part before the first dot: "pc.lan" and "pc" both give "pc" and so match. A name without
    // a dot stays whole, since substr takes npos as "to the end".
    auto shortName = [](const std::string& n) { return n.substr(0, n.find('.')); };
    return strcasecmp(machine.c_str(), host.c_str()) == 0 ||
           strcasecmp(shortName(machine).c_str(), shortName(host).c_str()) == 0;
}

// Latin-1 codes equal the first 256 Unicode code points, so each byte from 0x80 up becomes two:
// 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string Latin1ToUtf8(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

}  // namespace

// The connection and the state tied to it: atoms, ping counter, recorded window creations. It owns
// the display and closes it, so atoms and window ids read here must not be used with another
// server.
struct X11Desktop::Impl {
    Display* display = nullptr;
    Window root = 0;
    std::string host = LocalHostName();
    // Raised before each ping, so that an answer can be matched to its question.
    long pingStamp = 0;

    Atom netClientList = 0, netSupportingWmCheck = 0, netWmPid = 0, netWmName = 0, utf8String = 0,
         wmState = 0, wmProtocols = 0, wmDeleteWindow = 0, netWmPing = 0, netActiveWindow = 0,
         netCloseWindow = 0, netWmWindowType = 0, netWmWindowTypeDialog = 0, netWmDesktop = 0,
         netCurrentDesktop = 0;

    ~Impl() {
        if (display) {
            XCloseDisplay(display);
        }
    }

    // False creates an atom the server does not have yet, so the result can be compared and sent
    // even if no program has used the name before.
    Atom Intern(const char* name) { return XInternAtom(display, name, False); }

    // A property as its format-32 items (unsigned long each, as Xlib hands them out).
    std::vector<unsigned long> Items(Window w, Atom property, Atom type) {
        std::vector<unsigned long> items;
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        ErrorTrap trap(display);
        // The length counts 32-bit units, so at most 65536 items are read. A property of another
        // type than the one asked for comes back with a count of zero; it gives an empty list,
        // just like a property that is not set or a window that is gone.
        if (XGetWindowProperty(display, w, property, 0, 1 << 16, False, type, &actualType, &format,
                               &count, &after, &data) == Success &&
            data && format == 32) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            items.assign(values, values + count);
        }
        if (data) {
            XFree(data);
        }
        return items;
    }

    // A text property; nothing when it is not set.
    std::optional<std::string> Text(Window w, Atom property, Atom* typeOut = nullptr) {
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<std::string> text;
        ErrorTrap trap(display);
        // Any type is accepted and the real one is handed back, because the encoding depends on
        // it. A property that is set but empty gives an empty string, not nullopt, as Xlib
        // allocates a byte even then.
        if (XGetWindowProperty(display, w, property, 0, 1 << 16, False, AnyPropertyType,
                               &actualType, &format, &count, &after, &data) == Success &&
            data && format == 8 && actualType != None) {
            text = std::string(reinterpret_cast<const char*>(data), count);
            if (typeOut) {
                *typeOut = actualType;
            }
        }
        if (data) {
            XFree(data);
        }
        return text;
    }

    // A live manager's check window carries the same property and names itself: if the root says
    // 0x400001, window 0x400001 must say 0x400001 too. The answer is not cached, so a manager that
    // starts or ends meanwhile is noticed.
    bool HasWindowManager() {
        std::vector<unsigned long> check = Items(root, netSupportingWmCheck, XA_WINDOW);
        if (check.empty() || check[0] == 0) {
            return false;  // none, or a stale one left by a window manager that died
        }
        std::vector<unsigned long> self = Items(check[0], netSupportingWmCheck, XA_WINDOW);
        return !self.empty() && self[0] == check[0];
    }

    bool Exists(Window w) {
        XWindowAttributes attributes;
        ErrorTrap trap(display);
        return XGetWindowAttributes(display, w, &attributes) != 0 && trap.Sync() == 0;
    }

    // IsViewable requires the ancestors to be mapped as well, so a mapped window inside an
    // unmapped frame does not count.
    bool Viewable(Window w) {
        XWindowAttributes attributes;
        ErrorTrap trap(display);
        return XGetWindowAttributes(display, w, &attributes) != 0 && trap.Sync() == 0 &&
               attributes.map_state == IsViewable;
    }

    // Gives nullopt only if the attributes cannot be read at the start. The rest takes several
    // round trips and is no snapshot: if the window goes in between, the remaining properties read
    // as unset and the result is partial.
    std::optional<DesktopWindowInfo> Describe(Window w) {
        XWindowAttributes attributes;
        {
            ErrorTrap trap(display);
            if (XGetWindowAttributes(display, w, &attributes) == 0 || trap.Sync() != 0) {
                return std::nullopt;
            }
        }
        DesktopWindowInfo info;
        info.id = w;
        std::vector<unsigned long> pid = Items(w, netWmPid, XA_CARDINAL);
        std::optional<std::string> machine = Text(w, XA_WM_CLIENT_MACHINE);
        // A pid has meaning only on its own host, so one set by a client on another machine is not
        // used, nor is the server asked instead. A client that names no machine is taken as local.
        if (!pid.empty() && (!machine || SameHost(*machine, host))) {
            info.pid = static_cast<pid_t>(pid[0]);
        } else if (pid.empty()) {
            info.pid = ClientPid(w);
        }
        Atom type = 0;
        // _NET_WM_NAME is UTF-8 by definition and goes first. Of the legacy names only those of
        // type STRING are Latin-1; one of another type is passed on unchanged.
        if (std::optional<std::string> name = Text(w, netWmName)) {
            info.title = *name;
        } else if (std::optional<std::string> legacy = Text(w, XA_WM_NAME, &type)) {
            info.title = type == XA_STRING ? Latin1ToUtf8(*legacy) : *legacy;
        }
        {
            ErrorTrap trap(display);
            Window below = 0;
            if (XGetTransientForHint(display, w, &below) != 0 && trap.Sync() == 0) {
                info.transientFor = below;
            }
        }
        // A window may list several types in order of preference; one dialog entry is enough.
        for (unsigned long kind : Items(w, netWmWindowType, XA_ATOM)) {
            info.dialog = info.dialog || kind == netWmWindowTypeDialog;
        }
        // The window manager writes WM_STATE, whose type is the atom of its own name. An iconic
        // window counts as visible because it is still open; a withdrawn one (0) is neither
        // visible nor iconic.
        std::vector<unsigned long> state = Items(w, wmState, wmState);
        if (!state.empty()) {
            info.visible = state[0] == NormalState || state[0] == IconicState;
            info.iconic = state[0] == IconicState;
        } else {
            // A window the window manager put straight on another workspace has not been
            // shown yet (no WM_STATE, unmapped), but it is open there.
            info.visible = attributes.map_state == IsViewable || OnOtherWorkspace(w);
        }
        for (unsigned long protocol : Items(w, wmProtocols, XA_ATOM)) {
            info.takesDelete = info.takesDelete || protocol == wmDeleteWindow;
            info.takesPing = info.takesPing || protocol == netWmPing;
        }
        return info;
    }

    // The process of the local client that made `w`, as the X server knows it (X-Resource
    // 1.2); 0 for a client over the network or a server without the extension. For clients
    // that do not set _NET_WM_PID.
    pid_t ClientPid(Window w) {
        if (!HasClientIds()) {
            return 0;
        }
        XResClientIdSpec spec{};
        spec.client = w;
        spec.mask = XRES_CLIENT_ID_PID_MASK;
        long count = 0;
        XResClientIdValue* ids = nullptr;
        pid_t found = 0;
        ErrorTrap trap(display);
        if (XResQueryClientIds(display, 1, &spec, &count, &ids) == Success && trap.Sync() == 0) {
            // An entry that holds no pid gives -1, so the loop goes on to the first positive
            // value.
            for (long i = 0; i < count && found <= 0; ++i) {
                found = XResGetClientPid(&ids[i]);
            }
        }
        if (ids) {
            XResClientIdsDestroy(count, ids);
        }
        return found > 0 ? found : 0;
    }

    // Asked once per connection and remembered, a refusal included. Client ids need version 1.2:
    // 1.2 and 2.0 pass, 1.1 does not.
    bool HasClientIds() {
        if (!clientIdsChecked) {
            clientIdsChecked = true;
            int event = 0, error = 0, major = 0, minor = 0;
            clientIds = XResQueryExtension(display, &event, &error) != 0 &&
                        XResQueryVersion(display, &major, &minor) != 0 &&
                        (major > 1 || (major == 1 && minor >= 2));
        }
        return clientIds;
    }

    // The workspace a window is on, when the window manager keeps workspaces; nothing for a
    // window on every workspace (0xFFFFFFFF) or without the property.
    std::optional<unsigned long> Workspace(Window w) {
        std::vector<unsigned long> desktop = Items(w, netWmDesktop, XA_CARDINAL);
        if (desktop.empty() || desktop[0] == 0xFFFFFFFFul) {
            return std::nullopt;
        }
        return desktop[0];
    }

    // False as well when either side is unknown: the window has no single workspace, or the root
    // does not tell the current one.
    bool OnOtherWorkspace(Window w) {
        const std::optional<unsigned long> workspace = Workspace(w);
        const std::vector<unsigned long> current = Items(root, netCurrentDesktop, XA_CARDINAL);
        return workspace && !current.empty() && current[0] != *workspace;
    }

    // One mark of a client is enough: a manager's state, a pid or a name. The calls are ordered so
    // that the first one found ends the round trips.
    bool LooksLikeClient(Window w) {
        return !Items(w, wmState, wmState).empty() || !Items(w, netWmPid, XA_CARDINAL).empty() ||
               Text(w, XA_WM_NAME) || Text(w, netWmName);
    }

    // The manager's own list is preferred because it names the clients themselves, not their
    // frames. An empty list falls through to the tree walk.
    std::vector<Window> ClientWindows() {
        std::vector<Window> clients;
        if (HasWindowManager()) {
            for (unsigned long w : Items(root, netClientList, XA_WINDOW)) {
                clients.push_back(w);
            }
            if (!clients.empty()) {
                return clients;
            }
        }
        // No window manager (or one without a client list): the root's children, or the client
        // inside a frame one level down.
        Window rootOut = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        ErrorTrap trap(display);
        if (XQueryTree(display, root, &rootOut, &parent, &children, &count) == 0) {
            return clients;
        }
        // The array is copied and freed at once, so the ways out of the loop below need not
        // release it.
        std::vector<Window> top(children, children + count);
        if (children) {
            XFree(children);
        }
        for (Window w : top) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, w, &attributes) == 0 ||
                attributes.override_redirect) {
                continue;  // menus, tooltips, gone
            }
            if (LooksLikeClient(w)) {
                clients.push_back(w);
                continue;
            }
            Window* inner = nullptr;
            unsigned int innerCount = 0;
            // A top-level window without client marks may be a frame. Its first child with
            // WM_STATE is taken for it; without such a child it is left out.
            if (XQueryTree(display, w, &rootOut, &parent, &inner, &innerCount) != 0) {
                for (unsigned int i = 0; i < innerCount; ++i) {
                    if (!Items(inner[i], wmState, wmState).empty()) {
                        clients.push_back(inner[i]);
                        break;
                    }
                }
            }
            if (inner) {
                XFree(inner);
            }
        }
        return clients;
    }

    // At most five values fit, the size of data.l in a format-32 message, and the loop does not
    // check this. Slots not given stay zero. With NoEventMask the server delivers to the client
    // that created the target. Errors are swallowed: a caller does not learn that the target was
    // gone.
    void SendClientMessage(Window target, Window about, Atom type, long mask,
                           std::initializer_list<long> data) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = about;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        int i = 0;
        for (long value : data) {
            event.xclient.data.l[i++] = value;
        }
        ErrorTrap trap(display);
        XSendEvent(display, target, False, mask, &event);
    }

    // Requests to a window manager go to the root, with the masks under which it listens, while
    // the event's window field names the window concerned.
    void ToRoot(Window about, Atom type, std::initializer_list<long> data) {
        SendClientMessage(root, about, type, SubstructureRedirectMask | SubstructureNotifyMask,
                          data);
    }

    // The focus window, or the window that holds it.
    bool HasFocus(Window w) {
        Window focus = 0;
        int revert = 0;
        ErrorTrap trap(display);
        XGetInputFocus(display, &focus, &revert);
        // The focus is often on an inner window, so the walk climbs from it to its parents: with
        // the focus on C inside B inside A, HasFocus(A) is true at depth 2. Values up to
        // PointerRoot (None is 0, PointerRoot 1) are no windows. The limit of 32 levels keeps the
        // walk finite while the tree changes.
        for (int depth = 0; focus > PointerRoot && focus != root && depth < 32; ++depth) {
            if (focus == w) {
                return true;
            }
            Window rootOut = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, focus, &rootOut, &parent, &children, &count) == 0) {
                return false;
            }
            if (children) {
                XFree(children);
            }
            focus = parent;
        }
        return false;
    }

    // Every event read goes through here: only the creation of top-level windows is kept.
    void Take(const XEvent& event) {
        // Override-redirect windows, such as menus and tooltips, are left out as in ClientWindows.
        if (watching && event.type == CreateNotify && event.xcreatewindow.parent == root &&
            !event.xcreatewindow.override_redirect) {
            created.push_back(event.xcreatewindow.window);
        }
    }

    // Empties the queue but still hands each event to Take, so creations are kept while watching.
    // XPending also flushes requests that wait in Xlib's buffer.
    void DropQueuedEvents() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            Take(event);
        }
    }

    bool watching = false;
    std::vector<Window> created;  // since WatchNewWindows
    bool clientIdsChecked = false;
    bool clientIds = false;
};

X11Desktop::X11Desktop(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete: destroying the unique_ptr needs the full type.
X11Desktop::~X11Desktop() = default;

// An empty name means the DISPLAY environment variable, which XOpenDisplay reads when given null.
// Null is returned if no server can be reached.
std::unique_ptr<X11Desktop> X11Desktop::Open(const std::string& display) {
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!impl->display) {
        return nullptr;
    }
    Impl& d = *impl;
    d.root = DefaultRootWindow(d.display);
    d.netClientList = d.Intern("_NET_CLIENT_LIST");
    d.netSupportingWmCheck = d.Intern("_NET_SUPPORTING_WM_CHECK");
    d.netWmPid = d.Intern("_NET_WM_PID");
    d.netWmName = d.Intern("_NET_WM_NAME");
    d.utf8String = d.Intern("UTF8_STRING");
    d.wmState = d.Intern("WM_STATE");
    d.wmProtocols = d.Intern("WM_PROTOCOLS");
    d.wmDeleteWindow = d.Intern("WM_DELETE_WINDOW");
    d.netWmPing = d.Intern("_NET_WM_PING");
    d.netActiveWindow = d.Intern("_NET_ACTIVE_WINDOW");
    d.netCloseWindow = d.Intern("_NET_CLOSE_WINDOW");
    d.netWmWindowType = d.Intern("_NET_WM_WINDOW_TYPE");
    d.netWmWindowTypeDialog = d.Intern("_NET_WM_WINDOW_TYPE_DIALOG");
    d.netWmDesktop = d.Intern("_NET_WM_DESKTOP");
    d.netCurrentDesktop = d.Intern("_NET_CURRENT_DESKTOP");
    // Pongs come back to the root with SubstructureNotify, which also tells of new windows;
    // the window manager's changes to its client list are property changes of the root.
    XSelectInput(d.display, d.root, SubstructureNotifyMask | PropertyChangeMask);
    return std::unique_ptr<X11Desktop>(new X11Desktop(std::move(impl)));
}

bool X11Desktop::HasWindowManager() {
    return impl_->HasWindowManager();
}

std::vector<DesktopWindowInfo> X11Desktop::TopLevelWindows() {
    // The root's events arrive whether or not anybody waits for them; reading them here keeps the
    // queue from growing.
    impl_->DropQueuedEvents();
    std::vector<DesktopWindowInfo> windows;
    for (Window w : impl_->ClientWindows()) {
        // A window that went after the listing is simply skipped.
        if (std::optional<DesktopWindowInfo> info = impl_->Describe(w)) {
            windows.push_back(std::move(*info));
        }
    }
    return windows;
}

std::optional<DesktopWindowInfo> X11Desktop::Describe(DesktopWindow window) {
    return impl_->Describe(window);
}

// Asks for the focus, then polls until the window or one of its descendants has it. The focus is
// checked before the deadline, so a timeout of 0 or less still gives one full try. False can also
// mean that the window came to the front too late or that the manager refused.
bool X11Desktop::Activate(DesktopWindow window, int32_t timeoutMs) {
    Impl& d = *impl_;
    std::optional<DesktopWindowInfo> info = d.Describe(window);
    if (!info) {
        return false;
    }
    const bool managed = d.HasWindowManager();
    {
        ErrorTrap trap(d.display);
        if (managed) {
            // A window already on the screen is not mapped again. One on another workspace is
            // often unmapped and so gets a map request too.
            if (info->iconic || !d.Viewable(window)) {
                XMapWindow(d.display, window);  // ICCCM: a map request de-iconifies
            }
        } else {
            XMapRaised(d.display, window);
        }
    }
    if (managed) {
        // A window manager only marks a window on another workspace as wanting attention:
        // the desktop goes to its workspace first (the manager handles the requests in order).
        const std::optional<unsigned long> workspace = d.Workspace(window);
        const std::vector<unsigned long> current =
            d.Items(d.root, d.netCurrentDesktop, XA_CARDINAL);
        // If the root does not tell the current workspace, the switch is requested anyway.
        if (workspace && (current.empty() || current[0] != *workspace)) {
            d.ToRoot(d.root, d.netCurrentDesktop, {static_cast<long>(*workspace), CurrentTime});
        }
        // Source 2: asked for by the user's tool, which the window manager honours.
        d.ToRoot(window, d.netActiveWindow, {2, CurrentTime, 0});
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    bool focusAsked = false;
    for (;;) {
        // Without a manager nobody else sets the focus. The server refuses it with an error for a
        // window that is not viewable, so this waits for the map to take effect, and tries again
        // in the next round if the request failed.
        if (!managed && !focusAsked && d.Viewable(window)) {
            ErrorTrap trap(d.display);
            XRaiseWindow(d.display, window);
            XSetInputFocus(d.display, window, RevertToParent, CurrentTime);
            focusAsked = trap.Sync() == 0;
        }
        if (d.HasFocus(window)) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Gives the exact focus window, which may be an inner one; HasFocus is the test for a top-level
// window. 0 stands for no focus, focus following the pointer, or the root.
DesktopWindow X11Desktop::FocusedWindow() {
    Window focus = 0;
    int revert = 0;
    ErrorTrap trap(impl_->display);
    XGetInputFocus(impl_->display, &focus, &revert);
    return focus > PointerRoot && focus != impl_->root ? focus : 0;
}

bool X11Desktop::HasFocus(DesktopWindow window) {
    return impl_->HasFocus(window);
}

// The low 24 bits of the chord are the keysym, the high 8 the modifier mask in X's order (bit 0
// Shift, 1 Lock, 2 Control, 3 Mod1). 0x04000061 has mask 4 and keysym 0x61, so it is Control with
// "a". The keys go to whichever window has the focus, so activate the target first.
bool X11Desktop::SendKeyChord(uint32_t chord) {
    Impl& d = *impl_;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d.display, &event, &error, &major, &minor)) {
        return false;
    }
    // This finds the key, not the Shift level: a symbol that needs Shift gets it only if the mask
    // says so. 0 means the keyboard layout lacks the symbol.
    const KeyCode key = XKeysymToKeycode(d.display, chord & 0xffffffu);
    if (key == 0) {
        return false;
    }
    std::vector<KeyCode> modifiers;
    XModifierKeymap* map = XGetModifierMapping(d.display);
    if (!map) {
        return false;
    }
    const uint32_t mask = chord >> 24;
    bool complete = true;
    for (int bit = 0; bit < 8; ++bit) {
        if ((mask & (1u << bit)) == 0) {
            continue;
        }
        KeyCode found = 0;
        for (int k = 0; k < map->max_keypermod && found == 0; ++k) {
            // The map holds max_keypermod slots for each modifier, with 0 for an unused one. With
            // 4 slots, Control (bit 2) has entries 8 to 11, and the first key found there is used.
            found = map->modifiermap[bit * map->max_keypermod + k];
        }
        complete = complete && found != 0;
        modifiers.push_back(found);
    }
    XFreeModifiermap(map);
    // Checked before any key is pressed, so a chord that cannot be formed sends nothing at all.
    if (!complete) {
        return false;
    }
    ErrorTrap trap(d.display);
    for (KeyCode m : modifiers) {
        XTestFakeKeyEvent(d.display, m, True, CurrentTime);
    }
    XTestFakeKeyEvent(d.display, key, True, CurrentTime);
    XTestFakeKeyEvent(d.display, key, False, CurrentTime);
    // Released in reverse order, as a hand would do it. Each press needs its release, or the key
    // would stay down for the whole desktop.
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) {
        XTestFakeKeyEvent(d.display, *m, False, CurrentTime);
    }
    // True means that the server accepted the events, not that a program acted on them.
    return trap.Sync() == 0;
}

// Asks politely and does not wait: true means a request was sent, and the window may stay open,
// for instance to ask about unsaved work. Nothing here kills the client.
bool X11Desktop::Close(DesktopWindow window) {
    Impl& d = *impl_;
    std::optional<DesktopWindowInfo> info = d.Describe(window);
    if (!info) {
        return false;
    }
    if (info->takesDelete) {
        d.SendClientMessage(window, window, d.wmProtocols, NoEventMask,
                            {static_cast<long>(d.wmDeleteWindow), CurrentTime});
        return true;
    }
    // A client that does not take WM_DELETE_WINDOW is left to the manager. The 2 marks the request
    // as the user's, as in Activate.
    if (d.HasWindowManager()) {
        d.ToRoot(window, d.netCloseWindow, {CurrentTime, 2});
        return true;
    }
    return false;
}

// A responsive client sends the message back to the root, where this connection receives it.
// kNotSupported is told apart from kTimedOut, since a client that never promised to answer is not
// shown to hang by its silence.
PingAnswer X11Desktop::Ping(DesktopWindow window, int32_t timeoutMs) {
    Impl& d = *impl_;
    std::optional<DesktopWindowInfo> info = d.Describe(window);
    if (!info) {
        return PingAnswer::kGone;
    }
    if (!info->takesPing) {
        return PingAnswer::kNotSupported;
    }
    d.DropQueuedEvents();
    // The stamp travels in the message's time field and returns unchanged. If ping 4 timed out and
    // its answer comes during ping 5, the stamps differ and it is passed over.
    const long stamp = ++d.pingStamp;
    d.SendClientMessage(window, window, d.wmProtocols, NoEventMask,
                        {static_cast<long>(d.netWmPing), stamp, static_cast<long>(window)});
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        // Xlib may already hold events it read from the socket, which poll would not see, so its
        // queue is emptied before each wait.
        while (XPending(d.display) > 0) {
            XEvent event;
            XNextEvent(d.display, &event);
            d.Take(event);
            // Only a reference into the event union; its fields are read after the type test below
            // has passed.
            const XClientMessageEvent& m = event.xclient;
            if (event.type == ClientMessage && m.message_type == d.wmProtocols &&
                static_cast<Atom>(m.data.l[0]) == d.netWmPing && m.data.l[1] == stamp &&
                static_cast<DesktopWindow>(m.data.l[2]) == window) {
                return PingAnswer::kAnswered;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Less than a whole millisecond counts as over. Only now is it asked whether the silence
        // is due to the window having gone.
        if (left <= 0) {
            return d.Exists(window) ? PingAnswer::kTimedOut : PingAnswer::kGone;
        }
        pollfd p{ConnectionNumber(d.display), POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
}

// Opens a connection of its own and closes it on return. The first match in listing order wins;
// windows transient for another and untitled ones are passed over. The title test respects case,
// and an empty titlePart fits any titled window.
DesktopWindow FindProcessWindow(pid_t pid, std::string_view titlePart) {
    std::unique_ptr<X11Desktop> desktop = X11Desktop::Open();
    if (!desktop || pid <= 0) {
        return 0;
    }
    for (const DesktopWindowInfo& w : desktop->TopLevelWindows()) {
        if (w.pid == pid && w.visible && w.transientFor == 0 && !w.title.empty() &&
            w.title.find(titlePart) != std::string::npos) {
            return w.id;
        }
    }
    return 0;
}

// Uses a connection of its own for the one call; false also when no display can be opened or the
// window is 0.
bool ActivateDesktopWindow(DesktopWindow window, int32_t timeoutMs) {
    std::unique_ptr<X11Desktop> desktop = X11Desktop::Open();
    return desktop && window != 0 && desktop->Activate(window, timeoutMs);
}

// Starts a fresh record; call it before the action that should open windows. The queue is emptied
// before the record is cleared, or creations from before this call would be counted as new.
void X11Desktop::WatchNewWindows() {
    Impl& d = *impl_;
    d.DropQueuedEvents();
    d.created.clear();
    d.watching = true;
}

// Each round reads the new events, lists the clients again and looks at the recorded windows. True
// means that none is left to wait for, which is also the answer when nothing was recorded, so
// without WatchNewWindows first it returns at once. The record is kept, and a later call examines
// the same windows again.
bool X11Desktop::AwaitNewWindows(pid_t pid, int32_t timeoutMs) {
    Impl& d = *impl_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        d.DropQueuedEvents();
        const std::vector<Window> listed = d.ClientWindows();
        const bool managed = d.HasWindowManager();
        // With a usable client list, being listed is what counts. A manager that keeps none, or an
        // empty one, is judged by WM_STATE instead.
        const bool clientList = managed && !d.Items(d.root, d.netClientList, XA_WINDOW).empty();
        bool pending = false;
        for (Window w : d.created) {
            // A window that the listing already holds needs no further look.
            if (std::find(listed.begin(), listed.end(), w) != listed.end()) {
                continue;
            }
            std::optional<DesktopWindowInfo> info = d.Describe(w);
            // Gone, somebody else's, or one that is not to be shown (no map asked for yet):
            // nothing to wait for.
            if (!info || info->pid != pid) {
                continue;
            }
            XWindowAttributes attributes{};
            {
                ErrorTrap trap(d.display);
                if (XGetWindowAttributes(d.display, w, &attributes) == 0 || trap.Sync() != 0) {
                    continue;
                }
            }
            // Without a manager a window is on the screen once viewable; a manager takes it on
            // (WM_STATE) and then lists it.
            if (!managed) {
                pending = attributes.map_state != IsViewable;
            } else {
                pending = clientList || d.Items(w, d.wmState, d.wmState).empty();
            }
            if (pending) {
                break;
            }
        }
        if (!pending) {
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        // The next change comes as an event: a reparenting, a map, a property of the root.
        pollfd p{ConnectionNumber(d.display), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left));
    }
}

}  // namespace kestrel::platform
