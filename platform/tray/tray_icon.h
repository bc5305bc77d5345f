#pragma once

// A notification-area icon with a tooltip, for a program without a visible window.
//
// Backends: the freedesktop system tray (XEmbed docking into the manager of
// _NET_SYSTEM_TRAY_S<screen>) when a tray manager runs; a small undecorated always-on-top window
// when none does; and a recorder for tests, which writes every call as a line to a file and
// takes clicks and menu choices from a FIFO. Input arrives in the program's message queue as
// the tray's callback message, with the mouse event in lParam.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/message_queue.h"

namespace kestrel::platform {

inline constexpr uint32_t kTrayCallbackMessage = 0x8064;
inline constexpr int64_t kTrayDoubleClick = 0x203;  // left button, double click
inline constexpr int64_t kTrayRightDown = 0x204;    // right button pressed

enum class TrayOperation : int32_t { kAdd = 0, kModify = 1, kDelete = 2 };

struct TrayMenuItem {
    int32_t command;
    std::string text;  // "&" marks the mnemonic
};

// Draws the picture `icon` into the square at (x, y) of `size` pixels, with FLTK's drawing
// calls; the backends that show pictures call it at the size the tray gives them.
using TrayIconPainter = std::function<void(const std::string& icon, int x, int y, int size)>;

class TrayIcon {
  public:
    virtual ~TrayIcon() = default;

    // "recorder", "xembed", "fallback" or "none".
    virtual const char* Kind() const = 0;
    // Adds, changes or removes the icon. Any thread may call it. An empty icon name shows no
    // picture. False when the tray refused.
    virtual bool Notify(TrayOperation operation, const std::string& tooltip,
                        const std::string& icon) = 0;
    // The main loop: hands each message of `queue` to `dispatch` until it returns false, and
    // meanwhile turns the tray's input into callback messages. Main thread only.
    virtual void Run(MessageQueue& queue,
                     const std::function<bool(const WindowMessage&)>& dispatch) = 0;
    // Shows a popup menu at the pointer and returns the chosen command, 0 when dismissed.
    // Main thread only, from inside Run.
    virtual int32_t PopupMenu(const std::vector<TrayMenuItem>& items) = 0;
};

// The recorder. `recordFile` receives one line per call (appended, so several processes may
// share it):
//   ADD|MODIFY|DELETE <tab> icon <tab> tooltip
//   MENU <tab> command=text ... (one field per item)      a menu was shown
//   CHOSE <tab> command                                   the menu's answer (0: dismissed)
// `inputFifo` (may be empty) is read line by line: "DOUBLECLICK", "RIGHTDOWN", and "MENU n",
// the answer of the next menu (a menu waits up to 10 seconds for one, then counts as
// dismissed).
std::unique_ptr<TrayIcon> MakeRecorderTray(MessageQueue& queue, const std::string& recordFile,
                                           const std::string& inputFifo);

// The tray the environment asks for: the recorder when KESTREL_TRAY_RECORD names a record file
// (KESTREL_TRAY_INPUT the FIFO); else, on the X display, the system tray when a manager owns
// the selection, the fallback window when none does; "none" (a recorder without files) when
// there is no display.
std::unique_ptr<TrayIcon> MakeTrayIcon(MessageQueue& queue, TrayIconPainter painter);

// The class (WM_CLASS) of every window the tray makes from now on, by which desktops group and
// name a program's windows.
void SetTrayWindowClass(const char* name);

// The X11 backends; null when the display cannot be opened. `preferDock` false always makes
// the fallback window.
std::unique_ptr<TrayIcon> MakeDesktopTray(MessageQueue& queue, TrayIconPainter painter,
                                          bool preferDock = true);

}  // namespace kestrel::platform
