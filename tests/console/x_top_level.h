#pragma once

// Another program's top-level windows on the display, found by their title (WM_NAME) and the
// process that made them (_NET_WM_PID).

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestrel::xvt_res {
struct DialogTemplate;
}  // namespace kestrel::xvt_res

namespace kestrel::testing {

// Whether the process (0: any) has a top-level window with the title on the display.
bool TopLevelExists(pid_t pid, const char* title);
// How many top-level windows with the title the process (0: any) has on the display, in a
// window manager's frames too.
int TopLevelCount(pid_t pid, const char* title);
// The whole title of the process's top-level window whose title begins with `start`; empty
// when there is none.
std::string TopLevelTitleStarting(pid_t pid, const char* start);
// Sends the window what a window manager sends when the user presses its close box
// (WM_DELETE_WINDOW); false when there is no such window.
bool CloseTopLevel(pid_t pid, const char* title);
// The window's place on the screen (its top-left corner) and size; false when there is none.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
// `whole` false: the window whose title begins with `title` (one that changes as it works).
bool TopLevelRect(pid_t pid, const char* title, ScreenRect& rect, bool whole = true);
// The height of the window manager's frame above the window (its title bar): _NET_FRAME_EXTENTS's
// top; 0 when the window has no frame (no window manager) or there is no such window.
int TopLevelFrameTop(pid_t pid, const char* title);
// The window's WM_CLASS (instance, class); empty when there is no window or no class.
std::pair<std::string, std::string> TopLevelClass(pid_t pid, const char* title);
// Presses and releases the first mouse button at the point of the screen, as the user does
// (through the XTEST extension), and returns once the release went through to the programs;
// false without XTEST or when the button stayed down for a minute.
bool ClickOnScreen(int x, int y);
// Clicks a control of the window's template: in its middle, or `fromTop` pixels below its top
// edge (a list's first row). The window's client area holds the template's dialog units, so its
// size on the screen gives their scale. `whole` as for TopLevelRect; false when there is no
// such window or control.
bool ClickControl(pid_t pid, const char* title, const xvt_res::DialogTemplate& dialog, int id,
                  bool whole = true, int fromTop = -1);
// Whether the keyboard's input goes to the window: it or a window inside it has the focus, or
// the focus follows the pointer (no window manager set one) and the pointer is in the window.
bool TopLevelHasKeyboard(pid_t pid, const char* title);
// Whether the program answers _NET_WM_PING on the window within `seconds`: it has then handled
// every event sent to it before (its clicks and keys included).
bool TopLevelAnswersPing(pid_t pid, const char* title, int seconds);
// Presses and releases `key` (a keysym) while `modifier` (a keysym, 0 for none) is held, as the
// user does: to whichever window has the keyboard (through the XTEST extension), once that is
// a program's window or menu (not the root nor a window manager's own), and returns once the
// releases went through; false without XTEST or when the keys went nowhere or stayed down for a
// minute.
bool PressKeysOnScreen(unsigned long modifier, unsigned long key);
// Waits until `done` holds, looking again whenever the display reports a window made, mapped,
// changed or gone, and every 100 ms besides, as what a window paints is reported to nobody;
// false when `seconds` passed first.
bool WaitOnDisplay(const std::function<bool()>& done, int seconds);
// How many pixels of the window's area on the screen have the colour (0xRRGGBB); `whole` as
// for TopLevelRect.
int CountInWindow(pid_t pid, const char* title, unsigned long rgb, bool whole = true);
// The same within a part of the window (`part` in the window's own coordinates).
int CountInWindowPart(pid_t pid, const char* title, unsigned long rgb, const ScreenRect& part);
// The window's area on the screen, row by row, each pixel as 0xRRGGBB; empty when there is no
// such window. `whole` as for TopLevelRect.
std::vector<unsigned long> WindowPixels(pid_t pid, const char* title, bool whole = true);
// How many override-redirect windows (pulled-down menus) are mapped on the screen (a window
// manager's own, off the screen, are none).
int MappedPopups();

}  // namespace kestrel::testing
