#pragma once

// Another program's top-level windows on the display, found by their title (WM_NAME) and the
// process that made them (_NET_WM_PID).

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>

namespace kestrel::testing {

// Whether the process has a top-level window with the title on the display.
bool TopLevelExists(pid_t pid, const char* title);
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
bool TopLevelRect(pid_t pid, const char* title, ScreenRect& rect);
// The window's WM_CLASS (instance, class); empty when there is no window or no class.
std::pair<std::string, std::string> TopLevelClass(pid_t pid, const char* title);
// Presses and releases the first mouse button at the point of the screen, as the user does
// (through the XTEST extension); false without it.
bool ClickOnScreen(int x, int y);
// Waits until `done` holds, looking again whenever the display reports a window made, mapped,
// changed or gone (no polling); false when `seconds` passed first.
bool WaitOnDisplay(const std::function<bool()>& done, int seconds);
// How many pixels of the window's area on the screen have the colour (0xRRGGBB).
int CountInWindow(pid_t pid, const char* title, unsigned long rgb);
// How many override-redirect windows (pulled-down menus) are mapped on the screen.
int MappedPopups();

}  // namespace kestrel::testing
