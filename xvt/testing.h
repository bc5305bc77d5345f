#pragma once

// Test API of the toolkit layer: start the application without blocking in its loop, pump the
// loop until settled, read back state and pixels, fire timers, save pictures.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "xvt/xvt.h"

namespace kestrel::xvt_test {

// True when an X display can be opened, trying again for a while when the display is required
// (a server busy accepting many clients refuses some).
bool DisplayAvailable();
// Whoever started the test display requires the UI tests to use it (KESTREL_DISPLAY_REQUIRED=1,
// set by scripts/test): a UI test that cannot open it fails instead of skipping.
bool DisplayRequired();

// Starts the layer as xvt_app_create does (task window, E_CREATE, first E_SIZE) but returns
// instead of running the loop. False when there is no display.
[[nodiscard]] bool Open(EVENT_HANDLER task_eh = nullptr, XVT_CONFIG* config = nullptr);
// Destroys the task window and runs the teardown (every window, then the task window).
void Close();
bool IsOpen();

// Runs the loop without blocking until nothing is left to do: no posted message, no pending
// update, no due zero-delay work. Runs a pending teardown.
void Pump();
// Pumps (waiting up to `step` seconds at a time) until the predicate holds or the time is up.
[[nodiscard]] bool RunUntil(const std::function<bool()>& done, double timeout_seconds,
                            double step = 0.01);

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
// A shown top-level window as it appears, child widgets included. NULL_WIN (or the screen
// window): the whole screen as the display shows it, message boxes and open menus included.
Pixels Capture(WINDOW topwin = NULL_WIN);
// The drop-down or popup menu open now, as drawn; empty when none is open.
Pixels CaptureOpenMenu();
// The message box open now, as drawn; empty when none is open.
Pixels CaptureOpenBox();
[[nodiscard]] bool SavePng(const Pixels& pixels, const std::string& path);

// Timers: fire one now (E_TIMER through the mask), and list the live ones.
[[nodiscard]] bool FireTimer(long id);
std::vector<long> Timers(WINDOW win = NULL_WIN);  // NULL_WIN: all

// The user presses a top-level's close box (FLTK's window callback).
[[nodiscard]] bool PressCloseBox(WINDOW topwin);

// Read-back of state the xvt_ getters do not give.
bool IsEnabled(WINDOW win);
// The cursor a top-level window keeps (xvt_win_set_cursor).
CURSOR KeptCursor(WINDOW win);
bool IsVisible(WINDOW win);  // the window's own flag
bool IsShown(WINDOW win);    // mapped on the display (top-levels and their children)
// The top-level a shown top-level is transient for (WM_TRANSIENT_FOR, read from the display);
// NULL_WIN when none, or when it names a window that is not one of the layer's.
WINDOW TransientFor(WINDOW topwin);
// The title the window manager is given for a shown top-level (WM_NAME), in the code page;
// empty when none.
std::string ShownTitle(WINDOW topwin);
// Whether the window manager may resize the shown top-level (its WM_NORMAL_HINTS).
bool IsResizable(WINDOW topwin);
// The shown top-level's WM_CLASS: instance and class name; empty when none.
std::pair<std::string, std::string> WindowClass(WINDOW topwin);
// Resizes the shown top-level from outside, as a window manager does for the user (the client
// area then has that size); false when it is not shown.
[[nodiscard]] bool ResizeFromDesktop(WINDOW topwin, int32_t width, int32_t height);
bool IsBusyCursor();
int32_t BeepCount();
int32_t DroppedPosts();
// The wake-ups the posted messages asked of the user-interface thread so far.
int32_t PostWakes();
std::vector<WINDOW> Children(WINDOW win);
WINDOW FindByTitle(const std::string& title);
size_t LiveHandleCount();
// The pending update region's bounding box; empty when nothing is pending.
RCT PendingUpdate(WINDOW win);

// --- user actions, injected through FLTK (they pass the same filters as real input) -------

// Mouse actions at a point in the window's client coordinates (controls: in their own outer
// rectangle). False when the window cannot take them (gone, not a pane or control).
[[nodiscard]] bool MouseDown(WINDOW win, PNT where, bool shift = false, bool control = false);
[[nodiscard]] bool MouseMove(WINDOW win, PNT where, bool button_held = true);  // a drag while held
[[nodiscard]] bool MouseUp(WINDOW win, PNT where);
[[nodiscard]] bool Click(WINDOW win, PNT where, bool shift = false, bool control = false);
[[nodiscard]] bool DoubleClick(WINDOW win, PNT where);
[[nodiscard]] bool Drag(WINDOW win, PNT from, PNT to, int32_t steps = 4);
// Clicks the middle of a control.
[[nodiscard]] bool ClickControl(WINDOW ctl);
// The mouse wheel turned over a point of the window: `notches` towards the user (down) when
// positive, away (up) when negative.
[[nodiscard]] bool Wheel(WINDOW win, PNT where, int32_t notches);
// A double click sent to the window through the display as X button events, then handled: FLTK
// reads them as it reads the pointer's and counts the clicks itself.
[[nodiscard]] bool DoubleClickThroughDisplay(WINDOW win, PNT where);

// A key press to the window with the keyboard (a pulled-down menu, else the modal window, else
// the focus, else the topmost shown top-level). The key is an E_CHAR code: a character 1 to 255
// (an upper-case letter is the letter with Shift) or K_UP ... K_BTAB.
[[nodiscard]] bool PressKey(int32_t key, bool shift = false, bool control = false);
// Types the text key by key into the focused widget.
[[nodiscard]] bool Type(const std::string& text);

// The user chooses an entry of a list box (single click, then optionally the double click),
// list button or list edit: the widget is set as a click would set it and its callback runs.
[[nodiscard]] bool ChooseEntry(WINDOW ctl, int32_t index, bool double_click = false);
// The user picks the menu item with the tag in the window's menu bar.
[[nodiscard]] bool PickMenu(WINDOW win, int32_t tag);
// The keys that open a menu bar from the keyboard: Alt and the letter, or F10 alone for a
// letter of 0. A menu that opens holds the call until it closes (see OnMenuOpen).
[[nodiscard]] bool PressMenuKey(char letter);
// Runs `fn` once from inside the loop of the next menu that is pulled down, while it has the
// keyboard (PressKey then goes to the menu; a pick or Escape closes it). `fn` is dropped
// unrun when the loop next runs without an open menu.
void OnMenuOpen(std::function<void()> fn);
// A press on the window scroll bar where it asks for `what` (SC_LINE_UP ... SC_PAGE_DOWN).
[[nodiscard]] bool PressScrollbar(WINDOW win, int32_t what);
// A drag of the scroll bar's thumb by dy pixels (thumb track events, then the thumb).
[[nodiscard]] bool DragScrollThumb(WINDOW win, int32_t dy);

// --- modal dialogs and message boxes ---------------------------------------------------------

// Runs `fn` with the dialog's handle once the dialog of resource `rid` has had its E_CREATE,
// before its modal loop waits (so that a test works a dialog a caller is blocked in). An
// empty function removes the hook.
void OnDialogOpen(int32_t rid, std::function<void(WINDOW)> fn);

enum BoxKind : int32_t { kBoxNote = 0, kBoxWarning = 1, kBoxError = 2, kBoxAsk = 3 };
struct BoxShown {
    int32_t kind;
    std::string text;
    std::vector<std::string> buttons;
    int32_t answer;
};
// Answers every message box instead of showing it: returns the index of the button to press,
// or kBoxEscape for the user's Esc. An empty function shows boxes again.
inline constexpr int32_t kBoxEscape = -1;
using BoxResponder =
    std::function<int32_t(int32_t kind, const std::string& text, const std::vector<std::string>&)>;
void SetBoxResponder(BoxResponder responder);
std::vector<BoxShown> BoxLog();  // every box since Open
void ClearBoxLog();

// --- read-back -------------------------------------------------------------------------------

WINDOW Focused();  // xvt_scr_get_focus_vobj
WINDOW Trapped();
bool IsModalOpen();
bool MenuItemEnabled(WINDOW win, int32_t tag);
bool MenuItemChecked(WINDOW win, int32_t tag);
// As FLTK shows it ("&x" mnemonics), in the code page.
std::string MenuItemTitle(WINDOW win, int32_t tag);
WINDOW FindByResource(int32_t rid);  // a live resource dialog
// Whether the control's widget is active (greyed when not).
bool IsWidgetActive(WINDOW ctl);
// The control flags the control was made with (CTL_FLAG_...); 0 for other windows.
uint32_t ControlFlags(WINDOW ctl);
// The entries the list widget shows (its mirror), in the code page; differs from the model
// while suspended.
std::vector<std::string> ShownEntries(WINDOW ctl);
// The entries the list widget shows selected (a list button: its shown value), in order.
std::vector<int32_t> ShownSelection(WINDOW ctl);
// Whether the control's text fits the space its widget draws it in, at the widget's font
// (wrapped where the control wraps). Controls that show no text of their own always fit.
bool TextFits(WINDOW ctl);
// The window scroll bar's rectangle in the window's pane (empty when there is none).
RCT ScrollbarRect(WINDOW win);

// Pretends the screen has this size (attributes 400 and 401); 0, 0 goes back to the display's.
void SetScreenSize(int32_t width, int32_t height);

}  // namespace kestrel::xvt_test
