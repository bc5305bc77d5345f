#pragma once

// Another program's top-level windows on the display, found by their title (WM_NAME) and the
// process that made them (_NET_WM_PID).

#include <sys/types.h>

namespace kestrel::testing {

// Whether the process has a top-level window with the title on the display.
bool TopLevelExists(pid_t pid, const char* title);
// Sends the window what a window manager sends when the user presses its close box
// (WM_DELETE_WINDOW); false when there is no such window.
bool CloseTopLevel(pid_t pid, const char* title);

}  // namespace kestrel::testing
