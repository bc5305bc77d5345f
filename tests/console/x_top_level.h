#pragma once

// Another program's top-level windows on the display, found by their title (WM_NAME).

namespace kestrel::testing {

// Whether a top-level window with the title is on the display.
bool TopLevelExists(const char* title);
// Sends the window what a window manager sends when the user presses its close box
// (WM_DELETE_WINDOW); false when there is no such window.
bool CloseTopLevel(const char* title);

}  // namespace kestrel::testing
