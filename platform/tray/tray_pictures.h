#pragma once

#include <string>

namespace kestrel::platform {

// Draws the tray's picture `icon` (COMMICON, BATTICON, ...) into the square at (x, y) of
// `size` pixels with FLTK's drawing calls. An unknown name draws nothing.
void DrawTrayIcon(const std::string& icon, int x, int y, int size);

}  // namespace kestrel::platform
