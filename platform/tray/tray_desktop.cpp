// The tray on an X display: docked into the freedesktop system tray when a tray manager owns
// the selection _NET_SYSTEM_TRAY_S<screen> (XEmbed), else a small undecorated window that asks
// the window manager to keep it above the others. FLTK draws and takes the mouse; only the main
// thread touches it, so Notify from other threads only records the wish and wakes the loop.

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/tray/tray_icon.h"

namespace kestrel::platform {

namespace {

constexpr int kDockSize = 22;      // what trays give an icon unless they say otherwise
constexpr int kFallbackSize = 32;  // a window of its own may be larger
constexpr long kSystemTrayRequestDock = 0;
constexpr long kXembedMapped = 1;
constexpr double kForever = 1e20;  // seconds: the toolkit's own "no time-out"

Atom AtomOf(const char* name) {
    return XInternAtom(fl_display, name, False);
}

Atom TraySelection() {
    char name[64];
    std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", fl_screen);
    return AtomOf(name);
}

// The tray manager's window, or None.
Window TrayManager() {
    return XGetSelectionOwner(fl_display, TraySelection());
}

class IconWindow : public Fl_Double_Window {
  public:
    IconWindow(int size, TrayIconPainter& painter, MessageQueue& queue)
        : Fl_Double_Window(size, size), painter_(painter), queue_(queue), hover_(0, 0, size, size) {
        end();
        resizable(hover_);
        clear_border();
    }

    void SetPicture(const std::string& icon, const std::string& tooltip) {
        icon_ = icon;
        const bool changed = tooltip != tooltip_;
        tooltip_ = tooltip;
        hover_.tooltip(tooltip_.c_str());
        copy_label(tooltip_.c_str());  // names the window for the desktop's lists
        // A tip on show keeps the text it opened with: it opens again with the new state.
        if (changed && Fl_Tooltip::current() == &hover_) {
            Fl_Tooltip::exit(&hover_);
            Fl_Tooltip::enter(&hover_);
        }
        redraw();
    }

    void draw() override {
        fl_color(FL_BACKGROUND_COLOR);
        fl_rectf(0, 0, w(), h());
        const int size = std::min(w(), h());
        if (!icon_.empty() && painter_) {
            painter_(icon_, (w() - size) / 2, (h() - size) / 2, size);
        }
    }

    int handle(int event) override {
        if (event == FL_PUSH) {
            // The toolkit counts n quick clicks as n - 1: the second of each pair is the
            // double click, and a third one starts a new pair.
            if (Fl::event_button() == FL_LEFT_MOUSE && Fl::event_clicks() % 2 == 1) {
                queue_.Post({kTrayCallbackMessage, 0, kTrayDoubleClick});
            } else if (Fl::event_button() == FL_RIGHT_MOUSE) {
                queue_.Post({kTrayCallbackMessage, 0, kTrayRightDown});
            }
            return 1;
        }
        return Fl_Double_Window::handle(event);
    }

  private:
    TrayIconPainter& painter_;
    MessageQueue& queue_;
    Fl_Box hover_;  // carries the tooltip
    std::string icon_;
    std::string tooltip_;
};

class DesktopTray : public TrayIcon {
  public:
    DesktopTray(MessageQueue& queue, TrayIconPainter painter, bool preferDock)
        : queue_(queue),
          painter_(std::move(painter)),
          preferDock_(preferDock),
          wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    ~DesktopTray() override {
        Fl::remove_timeout(&DesktopTray::OnManagerLost, this);
        if (window_ != nullptr) {
            window_->hide();
        }
    }

    const char* Kind() const override { return docked_ ? "xembed" : "fallback"; }

    bool Notify(TrayOperation operation, const std::string& tooltip,
                const std::string& icon) override {
        std::lock_guard<std::mutex> hold(lock_);
        wishes_.push_back({operation, tooltip, icon});
        const uint64_t one = 1;
        (void)!write(wake_.Get(), &one, sizeof one);
        return true;
    }

    void Run(MessageQueue& queue,
             const std::function<bool(const WindowMessage&)>& dispatch) override {
        queueToRun_ = &queue;
        dispatch_ = &dispatch;
        running_ = true;
        Fl::add_fd(queue.Fd(), FL_READ, &DesktopTray::OnQueue, this);
        Fl::add_fd(wake_.Get(), FL_READ, &DesktopTray::OnWake, this);
        WatchForTrayManager();
        ApplyWishes();  // what was asked before the loop ran
        while (running_) {
            // Until the display, the queue or a wish has something (Fl::wait() without a
            // time returns at once while no window is shown).
            Fl::wait(kForever);
        }
        Fl::remove_system_handler(&DesktopTray::OnSystemEvent);
        Fl::remove_fd(wake_.Get());
        Fl::remove_fd(queue.Fd());
        ApplyWishes();
        dispatch_ = nullptr;
        queueToRun_ = nullptr;
    }

    int32_t PopupMenu(const std::vector<TrayMenuItem>& items) override {
        std::vector<Fl_Menu_Item> menu(items.size() + 1);
        for (std::size_t i = 0; i < items.size(); ++i) {
            menu[i] = Fl_Menu_Item{};
            menu[i].text = items[i].text.c_str();
            menu[i].user_data_ = reinterpret_cast<void*>(static_cast<intptr_t>(items[i].command));
        }
        menu[items.size()] = Fl_Menu_Item{};
        const Fl_Menu_Item* chosen = menu.front().popup(Fl::event_x(), Fl::event_y());
        return chosen != nullptr
                   ? static_cast<int32_t>(reinterpret_cast<intptr_t>(chosen->user_data_))
                   : 0;
    }

  private:
    struct Wish {
        TrayOperation operation;
        std::string tooltip;
        std::string icon;
    };

    static void OnQueue(int, void* self) { static_cast<DesktopTray*>(self)->Drain(); }

    // A tray manager that starts later announces itself with MANAGER on the root window
    // (structure notify): the icon docks into it then, as it does into a new manager after
    // the old one went. The manager docked into is watched for its end (its DestroyNotify):
    // the icon is a window of its own until a new one comes, which X may give the same id.
    void WatchForTrayManager() {
        if (!preferDock_) {
            return;
        }
        const Window root = RootWindow(fl_display, fl_screen);
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(fl_display, root, &attributes) != 0) {
            XSelectInput(fl_display, root, attributes.your_event_mask | StructureNotifyMask);
        }
        Fl::add_system_handler(&DesktopTray::OnSystemEvent, this);
    }

    static int OnSystemEvent(void* event, void* self) {
        const XEvent& x = *static_cast<const XEvent*>(event);
        auto* tray = static_cast<DesktopTray*>(self);
        if (x.type == ClientMessage && x.xclient.message_type == AtomOf("MANAGER") &&
            static_cast<Atom>(x.xclient.data.l[1]) == TraySelection()) {
            tray->OnTrayManager(static_cast<Window>(x.xclient.data.l[2]));
        } else if (x.type == DestroyNotify && tray->docked_ &&
                   x.xdestroywindow.window == tray->dockedTo_) {
            tray->OnTrayManagerGone();
        }
        return 0;  // the toolkit sees it too
    }

    void OnTrayManager(Window manager) {
        if (!shown_ || window_ == nullptr || (docked_ && manager == dockedTo_)) {
            return;
        }
        Remake();  // a window of its own until now: made again for the tray
    }

    void OnTrayManagerGone() {
        docked_ = false;
        dockedTo_ = None;
        if (shown_ && window_ != nullptr) {
            Remake();  // the fallback window, or a tray that took over at once
        }
    }

    // The window goes and is shown again as the trays allow now. It may have gone with the
    // tray that held it, so errors about it are expected.
    void Remake() {
        XSync(fl_display, False);
        const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        window_->hide();
        XSync(fl_display, False);
        XSetErrorHandler(previous);
        Show();
        Fl::flush();
    }
    static void OnWake(int, void* self) { static_cast<DesktopTray*>(self)->ApplyWishes(); }

    // A menu runs a nested loop in which this is called again: the inner call only collects,
    // and the outer one goes on with what it collected.
    void Drain() {
        while (auto message = queueToRun_->TryGet()) {
            taken_.push_back(*message);
        }
        if (dispatching_) {
            return;
        }
        dispatching_ = true;
        while (running_ && !taken_.empty()) {
            WindowMessage message = taken_.front();
            taken_.pop_front();
            if (!(*dispatch_)(message)) {
                running_ = false;
            }
        }
        dispatching_ = false;
    }

    void ApplyWishes() {
        std::deque<Wish> wishes;
        {
            std::lock_guard<std::mutex> hold(lock_);
            uint64_t count = 0;
            (void)!read(wake_.Get(), &count, sizeof count);
            wishes.swap(wishes_);
        }
        for (const Wish& wish : wishes) {
            if (wish.operation == TrayOperation::kDelete) {
                if (window_ != nullptr) {
                    window_->hide();
                }
                shown_ = false;
                continue;
            }
            if (window_ == nullptr) {
                window_ = std::make_unique<IconWindow>(kFallbackSize, painter_, queue_);
            }
            window_->SetPicture(wish.icon, wish.tooltip);
            // An icon added again is shown again: the window is raised, but one in the tray
            // stays there (docking it anew takes it out first).
            const bool again = wish.operation == TrayOperation::kAdd &&
                               !(shown_ && docked_ && dockedTo_ == TrayManager());
            if (again || !shown_) {
                Show();
            }
        }
        Fl::flush();
    }

    void Show() {
        const Window manager = preferDock_ ? TrayManager() : None;
        docked_ = manager != None;
        dockedTo_ = manager;
        if (docked_) {
            // Off the screen until the manager takes it in.
            // Trays size an icon by its minimum size hint; larger ones are drawn to fit.
            window_->size_range(kDockSize, kDockSize);
            window_->resize(-kDockSize * 2, -kDockSize * 2, kDockSize, kDockSize);
            window_->show();
            const Window xid = fl_xid(window_.get());
            // FLTK maps what it shows, but a tray gives a window that is mapped when it docks
            // no room (trayer: one pixel): withdrawn again, it is sized by its hints.
            XWithdrawWindow(fl_display, xid, fl_screen);
            XSync(fl_display, False);
            const long info[2] = {0, kXembedMapped};
            XChangeProperty(fl_display, xid, AtomOf("_XEMBED_INFO"), AtomOf("_XEMBED_INFO"), 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(info), 2);
            XEvent request{};
            request.xclient.type = ClientMessage;
            request.xclient.window = manager;
            request.xclient.message_type = AtomOf("_NET_SYSTEM_TRAY_OPCODE");
            request.xclient.format = 32;
            request.xclient.data.l[0] = CurrentTime;
            request.xclient.data.l[1] = kSystemTrayRequestDock;
            request.xclient.data.l[2] = static_cast<long>(xid);
            XSendEvent(fl_display, manager, False, NoEventMask, &request);
            WatchDockedManager(manager);
        } else {
            window_->size_range(kFallbackSize, kFallbackSize, kFallbackSize, kFallbackSize);
            window_->resize(Fl::w() - kFallbackSize - 4, 4, kFallbackSize, kFallbackSize);
            window_->show();
            KeepAbove(fl_xid(window_.get()));
        }
        XFlush(fl_display);
        shown_ = true;
    }

    // Its end comes as DestroyNotify. One that ended before it was watched is no longer the
    // selection's owner once the watch is in place.
    void WatchDockedManager(Window manager) {
        XSync(fl_display, False);
        const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XSelectInput(fl_display, manager, StructureNotifyMask);
        XSync(fl_display, False);
        XSetErrorHandler(previous);
        if (TrayManager() != manager) {
            docked_ = false;
            dockedTo_ = None;
            Fl::add_timeout(0.0, &DesktopTray::OnManagerLost, this);
        }
    }
    static void OnManagerLost(void* self) {
        auto* tray = static_cast<DesktopTray*>(self);
        if (tray->shown_ && tray->window_ != nullptr && !tray->docked_) {
            tray->Remake();
        }
    }

    // _NET_WM_STATE through the window manager, as EWMH asks for a mapped window.
    static void KeepAbove(Window xid) {
        const Window root = RootWindow(fl_display, fl_screen);
        for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"}) {
            XEvent change{};
            change.xclient.type = ClientMessage;
            change.xclient.window = xid;
            change.xclient.message_type = AtomOf("_NET_WM_STATE");
            change.xclient.format = 32;
            change.xclient.data.l[0] = 1;  // add
            change.xclient.data.l[1] = static_cast<long>(AtomOf(state));
            change.xclient.data.l[3] = 1;  // a normal application
            XSendEvent(fl_display, root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &change);
        }
    }

    MessageQueue& queue_;
    TrayIconPainter painter_;
    bool preferDock_;
    UniqueFd wake_;
    std::mutex lock_;
    std::deque<Wish> wishes_;
    std::unique_ptr<IconWindow> window_;
    bool docked_ = false;
    Window dockedTo_ = None;
    bool shown_ = false;
    MessageQueue* queueToRun_ = nullptr;
    const std::function<bool(const WindowMessage&)>* dispatch_ = nullptr;
    std::deque<WindowMessage> taken_;
    bool dispatching_ = false;
    bool running_ = false;
};

}  // namespace

std::unique_ptr<TrayIcon> MakeDesktopTray(MessageQueue& queue, TrayIconPainter painter,
                                          bool preferDock) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return nullptr;
    }
    if (fl_display == nullptr) {
        // A busy server refuses a connection now and then (EAGAIN): a few more tries.
        Display* opened = XOpenDisplay(nullptr);
        for (int tries = 1; opened == nullptr && errno == EAGAIN && tries < 10; ++tries) {
            usleep(50 * 1000);
            opened = XOpenDisplay(nullptr);
        }
        if (opened == nullptr) {
            return nullptr;
        }
        fl_open_display(opened);
    }
    return std::make_unique<DesktopTray>(queue, std::move(painter), preferDock);
}

void SetTrayWindowClass(const char* name) {
    Fl_Window::default_xclass(name);
}

}  // namespace kestrel::platform
