#pragma once

// The X11 desktop helper: other applications' top-level windows and what a program may do to
// them (activate, send a key chord, close a dialog, ask whether they still answer).
//
// The windows come from the window manager's _NET_CLIENT_LIST, in the order the clients were
// mapped; without a window manager (a bare Xvfb) from the root's children, in stacking order.
// A window's process is its _NET_WM_PID, which counts only when its WM_CLIENT_MACHINE (where
// set) names this host; for a client that does not set it, the X server's own record of the
// local client that made the window (X-Resource). "Visible" means WM_STATE Normal or Iconic, since
// a minimised window is still open; a window without WM_STATE counts when it is mapped, or when
// the window manager put it on another workspace before showing it.
//
// Only X11 clients can be seen: native Wayland applications have no window here.
//
// Built as its own library (kestrel_platform_desktop) so that only programs which drive the
// desktop link X11. The header carries no X11 types.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

// An X11 window id; 0 is no window.
using DesktopWindow = uint64_t;

// The two calls a program needs to bring up another process's window. Each opens its own
// connection to $DISPLAY, so they work in programs that have no toolkit.
//
// The first visible top-level window of `pid` without WM_TRANSIENT_FOR whose title is not empty
// (and contains `titlePart` when that is given); 0 when there is none or no display.
DesktopWindow FindProcessWindow(pid_t pid, std::string_view titlePart = {});
// Maps a minimised window again, raises it and gives it the input focus (through
// _NET_ACTIVE_WINDOW when a window manager runs, after switching to the window's workspace). True
// once it has the focus, waiting at most `timeoutMs`.
bool ActivateDesktopWindow(DesktopWindow window, int32_t timeoutMs = 1000);

struct DesktopWindowInfo {
    DesktopWindow id = 0;
    pid_t pid = 0;      // 0: unknown, or on another host
    std::string title;  // _NET_WM_NAME (UTF-8), else WM_NAME
    DesktopWindow transientFor = 0;
    bool dialog = false;  // _NET_WM_WINDOW_TYPE_DIALOG
    bool visible = false;
    bool iconic = false;
    bool takesDelete = false;  // WM_PROTOCOLS holds WM_DELETE_WINDOW
    bool takesPing = false;    // WM_PROTOCOLS holds _NET_WM_PING
};

enum class PingAnswer { kAnswered, kTimedOut, kNotSupported, kGone };

// Modifier bits of a key chord: (modifiers << 24) | keysym, the X modifier masks.
inline constexpr uint32_t kChordShift = 0x01;
inline constexpr uint32_t kChordControl = 0x04;
inline constexpr uint32_t kChordAlt = 0x08;    // Mod1
inline constexpr uint32_t kChordSuper = 0x40;  // Mod4
inline constexpr uint32_t MakeKeyChord(uint32_t modifiers, uint32_t keysym) {
    return (modifiers << 24) | (keysym & 0xffffffu);
}

// One connection to an X display. Not thread-safe: one thread uses one object.
class X11Desktop {
  public:
    // Nothing when the display (empty: $DISPLAY) cannot be opened.
    static std::unique_ptr<X11Desktop> Open(const std::string& display = {});
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;
    ~X11Desktop();

    // An EWMH window manager runs (_NET_SUPPORTING_WM_CHECK names a live window).
    bool HasWindowManager();

    // Every client top-level window, transient ones included, in discovery order.
    std::vector<DesktopWindowInfo> TopLevelWindows();
    std::optional<DesktopWindowInfo> Describe(DesktopWindow window);

    // Switches to its workspace, de-iconifies, raises and focuses `window`; true once it has
    // the focus within `timeoutMs` (0: ask and do not wait).
    bool Activate(DesktopWindow window, int32_t timeoutMs);
    // The window that has the input focus (0 for none or the root).
    DesktopWindow FocusedWindow();
    // `window` or one of its descendants has the input focus.
    bool HasFocus(DesktopWindow window);
    // Presses and releases the chord through XTest, to whichever window has the focus. False
    // when XTest is missing or the keyboard has no key for it.
    bool SendKeyChord(uint32_t chord);
    // Asks the window to close: WM_DELETE_WINDOW, or _NET_CLOSE_WINDOW through the window
    // manager when the window does not take it. False when neither is possible.
    bool Close(DesktopWindow window);
    // _NET_WM_PING: a client answers once it has handled every event sent before the ping.
    PingAnswer Ping(DesktopWindow window, int32_t timeoutMs);

    // Notes every top-level window created from now on (and forgets those noted before).
    void WatchNewWindows();
    // Waits until each window of `pid` noted since WatchNewWindows is on the screen, as
    // TopLevelWindows lists it (with a window manager: once the manager has taken it on), or
    // gone; at most `timeoutMs`. False when one is still pending then. A client has asked for
    // whatever it made before it answered a ping, but the window manager maps it a moment later.
    bool AwaitNewWindows(pid_t pid, int32_t timeoutMs);

  private:
    struct Impl;
    explicit X11Desktop(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrel::platform
