#pragma once

// Test API of the toolkit layer: start the application without blocking in its loop, pump the
// loop until settled, read back state and pixels, fire timers, save pictures.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xvt/xvt.h"

namespace kestrel::xvt_test {

// True when an X display can be opened (tests that need one skip otherwise).
bool DisplayAvailable();

// Starts the layer as xvt_app_create does (task window, E_CREATE, first E_SIZE) but returns
// instead of running the loop. False when there is no display.
bool Open(EVENT_HANDLER task_eh = nullptr, XVT_CONFIG* config = nullptr);
// Destroys the task window and runs the teardown (every window, then the task window).
void Close();
bool IsOpen();

// Runs the loop without blocking until nothing is left to do: no posted message, no pending
// update, no due zero-delay work. Runs a pending teardown.
void Pump();
// Pumps (waiting up to `step` seconds at a time) until the predicate holds or the time is up.
bool RunUntil(const std::function<bool()>& done, double timeout_seconds, double step = 0.01);

// An RGB picture.
struct Pixels {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom
    // 0xRRGGBB at (x, y); 0 outside.
    uint32_t At(int32_t x, int32_t y) const;
    // How many pixels of the rectangle have the colour.
    int32_t Count(const RCT& area, uint32_t rgb_colour) const;
};
// The window's backing pixmap: exact and immediate, shown or not.
Pixels ReadPixels(WINDOW win);
// A shown top-level window as it appears, child widgets included.
Pixels Capture(WINDOW topwin);
bool SavePng(const Pixels& pixels, const std::string& path);

// Timers: fire one now (E_TIMER through the mask), and list the live ones.
bool FireTimer(long id);
std::vector<long> Timers(WINDOW win = NULL_WIN);  // NULL_WIN: all

// The user presses a top-level's close box (FLTK's window callback).
bool PressCloseBox(WINDOW topwin);

// Read-back of state the xvt_ getters do not give.
bool IsEnabled(WINDOW win);
bool IsVisible(WINDOW win);  // the window's own flag
bool IsShown(WINDOW win);    // mapped on the display (top-levels and their children)
bool IsBusyCursor();
int32_t BeepCount();
int32_t DroppedPosts();
std::vector<WINDOW> Children(WINDOW win);
WINDOW FindByTitle(const std::string& title);
size_t LiveHandleCount();
// The pending update region's bounding box; empty when nothing is pending.
RCT PendingUpdate(WINDOW win);

// Pretends the screen has this size (attributes 400 and 401); 0, 0 goes back to the display's.
void SetScreenSize(int32_t width, int32_t height);

}  // namespace kestrel::xvt_test
