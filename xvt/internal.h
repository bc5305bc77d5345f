#pragma once

// Inner state of the toolkit layer, shared by its source files (not for the window classes).

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/x.H>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "xvt/handle_table.h"
#include "xvt/layout.h"
#include "xvt/native.h"
#include "xvt/resource.h"
#include "xvt/xvt.h"

namespace kestrel::xvt_internal {

class XvtPane;
class XvtTopWindow;
class XvtScrollbar;

// Owns one X11 region: destroyed when the holder goes, on every path.
struct RegionDeleter {
    void operator()(Region region) const { XDestroyRegion(region); }
};
using UniqueRegion = std::unique_ptr<std::remove_pointer_t<Region>, RegionDeleter>;

// A control's model: what the program set, read back in O(1); the widget mirrors it.
struct ControlState {
    int32_t id = 0;
    uint32_t flags = 0;
    Fl_Widget* widget = nullptr;
    std::vector<std::string> entries;  // lists
    std::vector<char> selected;        // list boxes: per entry
    int32_t sel = -1;  // list buttons, list edits, single-selection list boxes: the one selected
    bool checked = false;
    bool suspended = false;
    int32_t dropHeight = 0;  // list buttons and list edits: the dropped list's height
    std::string label;       // the FLTK label kept alive
};

// FLTK menu items built from a tree; the items point into the labels.
struct MenuBuild {
    std::vector<Fl_Menu_Item> items;
    std::deque<std::string> labels;
};

// A window's menu bar: our tree and the FLTK items built from it. An open popup of the bar
// points into the shown items, so a rebuild meanwhile waits aside until the popup closes.
struct MenuState {
    int32_t rid = 0;
    MENU_ITEM* tree = nullptr;  // malloc'd
    std::unique_ptr<MenuBuild> shown;
    std::unique_ptr<MenuBuild> pending;
    Fl_Menu_Bar* bar = nullptr;
    int32_t inBar = 0;  // the bar is handling an event (a pulled-down popup runs inside)
    ~MenuState();
};

// The window scroll bar's numbers as the program set them.
struct ScrollState {
    int32_t min = 0;
    int32_t max = 0;
    int32_t pos = 0;
    int32_t proportion = 1;
};

struct WinRecord {
    WINDOW self = NULL_WIN;
    int32_t type = W_NONE;
    WINDOW parent = NULL_WIN;
    std::vector<WINDOW> children;  // in creation order
    uint64_t serial = 0;           // creation order over all windows
    long appData = 0;
    bool dataCleared = false;  // app data set back to 0: nothing more is dispatched
    std::string title;
    uint32_t flags = 0;
    EVENT_MASK mask = 0;
    EVENT_HANDLER eh = nullptr;
    bool enabled = true;
    bool visible = false;
    int32_t cursor = CURSOR_ARROW;  // top-levels: the cursor it keeps
    bool dialogStyle = false;       // from the creation hook: fixed size
    bool dying = false;             // destruction started; a second destroy is ignored
    bool destroyed = false;         // E_DESTROY sent; nothing more is dispatched
    DRAW_CTOOLS tools{};
    PNT pos{};
    xvt_layout::FontSpec font{};
    XvtTopWindow* top = nullptr;  // top-level windows
    XvtPane* pane = nullptr;      // the client pane of top-levels and child windows
    UniqueRegion update;          // pending update region, client coordinates
    Region painting = nullptr;    // the region of the E_UPDATE being dispatched: the clip
    bool dirtyListed = false;
    int32_t sizeDepth = 0;
    int32_t lastWidth = -1;
    int32_t lastHeight = -1;
    std::shared_ptr<ControlState> ctl;  // controls (types 12 to 22)
    std::shared_ptr<MenuState> menu;    // top-levels with a menu bar
    bool resourceDialog = false;        // native keyboard navigation (resource dialogs)
    int32_t rid = 0;
    XvtScrollbar* vbar = nullptr;  // window scroll bar (WSF_VSCROLL), inside the pane
    ScrollState vscroll;
};

struct Timer {
    WINDOW win = NULL_WIN;
    double seconds = 0;
};

struct Layer {
    HandleTable<WinRecord> table;
    bool running = false;
    bool displayOpen = false;
    WINDOW screen = NULL_WIN;
    WINDOW task = NULL_WIN;
    std::atomic<uint64_t> uiThread{0};  // read by other threads
    uint64_t nextSerial = 1;
    std::vector<WINDOW> dirty;
    std::map<long, Timer> timers;
    long nextTimer = 1;
    native::MessageHook hook = nullptr;
    XVT_CREATION_HOOK creationHook = nullptr;
    long attr704 = 0;
    long attr10008 = 0;
    bool taskDestroyPending = false;
    bool tearingDown = false;
    int32_t nestedLoops = 0;
    int32_t beeps = 0;
    bool busy = false;
    int32_t screenWidthOverride = 0;
    int32_t screenHeightOverride = 0;
    GC gc = nullptr;
    // Input.
    WINDOW trapped = NULL_WIN;
    WINDOW focusVobj = NULL_WIN;  // last focus seen (control or code-built window)
    WINDOW focusTop = NULL_WIN;   // last focused top-level
    Fl_Widget* focusWidget = nullptr;
    bool syncingFocus = false;
    std::vector<WINDOW> modal;  // modal dialogs, innermost last
    int32_t modalBoxes = 0;     // message boxes open
    // Tests.
    std::map<int32_t, std::function<void(WINDOW)>> dialogOpenHooks;
    std::function<int32_t(int32_t, const std::string&, const std::vector<std::string>&)>
        boxResponder;
    std::vector<std::tuple<int32_t, std::string, std::vector<std::string>, int32_t>> boxLog;
};

Layer& L();

inline uint64_t HandleOf(WINDOW win) {
    return reinterpret_cast<uintptr_t>(win);
}
inline WINDOW WindowOf(uint64_t handle) {
    return reinterpret_cast<WINDOW>(handle);
}

// The record of a window whose E_DESTROY has not been sent yet; null otherwise.
WinRecord* Live(WINDOW win);
// The record of any window still in the table (dying or not).
WinRecord* Any(WINDOW win);

// Calls the window's handler through its mask; nothing after E_DESTROY or once app data was
// cleared. The record may be gone when this returns.
long Dispatch(WINDOW win, EVENT* ev);

int32_t ScreenWidth();
int32_t ScreenHeight();
int32_t MenuHeight(const WinRecord& rec);

// Backing pixmaps and painting.
void InvalidateRegion(WinRecord* rec, const RCT* rct);
void DispatchUpdate(WINDOW win);
void DispatchPendingUpdates();
void FreeRegions(WinRecord* rec);
uint64_t ThisThread();

// Fonts as FLTK faces.
Fl_Font FaceOf(const xvt_layout::FontSpec& face);
void SelectFont(const xvt_layout::FontSpec& face);

// Posted messages (native.cpp).
void DrainPosted();
void ClearPosted();
int32_t DroppedPosts();
int32_t PostWakes();
bool PostedPending();

// Opens the display (once per process) and starts the layer: screen and task windows, the
// task window's E_CREATE and first E_SIZE. False when there is no display or it already runs.
bool OpenDisplay();
bool StartLayer(EVENT_HANDLER task_eh, const XVT_CONFIG* config);

// A nested loop (modal dialogs): runs until `done` holds, the layer stops, or the task window is
// destroyed; in the last case the teardown waits until the outermost loop has control again.
void RunNestedLoop(const std::function<bool()>& done);
// Makes the waiting nested loops look at their end condition again (it changed).
void WakeNestedLoops();

// Dialogs, forms and message boxes stay above the window below them: WM_TRANSIENT_FOR names
// it for the window manager. The window is shown already.
void MakeTransientForWindowBelow(Fl_Window* window);
// Sets _NET_WM_PID, WM_CLIENT_MACHINE and WM_PROTOCOLS on a shown top-level window.
void MarkDesktopWindow(Fl_Window* window);

// Tears down every window and the layer state (app end or test close).
void Teardown();
// Closes a pulled-down menu that runs FLTK's own loop, so that a pending teardown comes next.
void EndGrabbingMenu();
// Runs the pending teardown when the task window was destroyed; true when it ran.
bool TeardownIfPending();

// A new record in the handle table (no widget yet).
WINDOW NewRecord(int32_t type, WINDOW parent);
void DestroyWindow(WINDOW win);
void Release(WINDOW win);
// A window's client size changed: its E_SIZE, once per size.
void SizeChanged(WINDOW win, int32_t width, int32_t height);
// The timeout of the timer whose id `data` holds: E_TIMER to its window.
void TimerFired(void* data);
// The loop's check before it waits: focus changes, pending updates, the end of the wait cursor.
void UpdateCheck(void*);
// xvt_win_create in two steps: the window without events, then E_CREATE, the first E_SIZE and
// showing (resource dialogs make their controls in between).
WINDOW MakeWindow(int32_t type, const RCT* rct, const char* title, int32_t menu_rid, WINDOW parent,
                  uint32_t flags, EVENT_MASK mask, EVENT_HANDLER eh, long app_data);
WINDOW StartWindow(WINDOW win);

// The client width of a pane (left of its window scroll bar).
int32_t ClientWidth(const WinRecord& rec);

// Controls (controls.cpp).
// A list button's or list edit's height; the rest of its rectangle is for the drop-down.
constexpr int32_t kListButtonHeight = 25;
bool IsControlType(int32_t type);
// The live control of a handle or of a widget; nullptr for anything else.
WinRecord* Control(WINDOW win);
WinRecord* RecordOfWidget(Fl_Widget* w);
// The callback of a widget whose every change the parent hears of.
void ControlChanged(Fl_Widget* w, void*);
// The focus cue of a control that has the keyboard: a dotted frame `inset` pixels inside the
// widget's bounds, drawn over what the widget drew (FLTK's own is faint or missing: none on an
// empty list). Each control's draw() calls it.
void DrawFocusCue(Fl_Widget* w, int inset);
void DrawFocusCue(Fl_Widget* w, int x, int y, int width, int height);
// A control's handle() passes each event here: the cue comes and goes with the focus.
void RedrawOnFocusChange(Fl_Widget* w, int event);
void ReleaseControl(WinRecord* rec);
void ControlSetVisible(WinRecord* rec, bool visible);
void ControlSetEnabled(WinRecord* rec, bool enabled);
void ControlMove(WinRecord* rec, const RCT& rct);
RCT ControlOuterRect(const WinRecord& rec);
std::string ControlTitle(const WinRecord& rec);
void ControlSetTitle(WinRecord* rec, const std::string& title);
// The control or pane handle a widget stands for (climbing to its owner), or NULL_WIN.
WINDOW HandleOfWidget(Fl_Widget* widget);
void SendControl(WinRecord* rec, bool focus_change, bool active, bool dbl_click);
WINDOW CreateControl(int32_t type, const RCT& rct, const char* title, WINDOW parent, uint32_t flags,
                     long app_data, int32_t id);
void ControlApplyFont(WinRecord* rec);
void ApplyControlFontDefault(WinRecord* rec);

// List controls (list_controls.cpp).
// The widget of a list box, list button or list edit; nullptr for other types.
Fl_Widget* MakeListWidget(int32_t type, int x, int y, int w, int h, uint32_t flags);
// Writes the model of a list control into its widget (no callbacks come of it).
void Mirror(WinRecord* rec);
// The user chooses a list entry (tests): the widget is set and the reaction follows.
bool UserChooses(WinRecord* rec, int32_t index, bool double_click);

// Window scroll bars (scroll_bars.cpp).
void CreateScrollbar(WinRecord* rec);
void PlaceScrollbar(WinRecord* rec);

// Input (input.cpp).
void InstallInputFilter();
// Compares the FLTK focus with what was last seen and sends E_FOCUS / edit focus E_CONTROL.
void SyncFocus();
void ForgetInput(WINDOW win);   // the window goes: its trap and focus records
bool InputBlocked(WINDOW win);  // disabled top-level (or below a modal dialog)

// The dialog units' base: the dialog font's average character width and height (dialogs.cpp).
xvt_res::DialogBase DialogBaseUnits();

// Menus (menus.cpp).
bool AttachMenuBar(WinRecord* rec, int32_t rid);
void RebuildMenu(WinRecord* rec);

// A code-built pane: blits its backing pixmap, then draws its child widgets.
class XvtPane : public Fl_Group {
  public:
    XvtPane(WINDOW owner, int x, int y, int w, int h);
    ~XvtPane() override;
    void draw() override;
    void resize(int x, int y, int w, int h) override;
    int handle(int event) override;

    WINDOW owner_ = NULL_WIN;
    Fl_Offscreen pixmap_ = 0;
    int32_t pixmapWidth_ = 0;
    int32_t pixmapHeight_ = 0;

  private:
    void Reallocate(int32_t width, int32_t height);
    // A click in the pane: a control's, else the window's (and the focus with it).
    int HandlePush(const WinRecord& rec);
    // A key: the window's when the pane has the keyboard, else a control's or the form's.
    int HandleKey(const WinRecord& rec);
};

// The window scroll bar: it reports requests (E_VSCROLL) and never moves by itself.
class XvtScrollbar : public Fl_Scrollbar {
  public:
    XvtScrollbar(WINDOW owner, int x, int y, int w, int h);
    int handle(int event) override;
    void Mirror(const ScrollState& state);
    // Which request a press at local y gives (SC_THUMB for the thumb), from the geometry.
    int32_t HitTest(int32_t local_y) const;
    // The mouse wheel: a line request per notch, down for positive notches.
    void Wheel(int32_t notches);

    WINDOW owner_ = NULL_WIN;

  private:
    void Send(int32_t what, int32_t pos);
    int32_t PosAt(int32_t local_y) const;
    bool dragging_ = false;
    int32_t grabOffset_ = 0;
};

class XvtTopWindow : public Fl_Double_Window {
  public:
    XvtTopWindow(WINDOW owner, int x, int y, int w, int h);
    void show() override;
    void resize(int x, int y, int w, int h) override;
    int handle(int event) override;

    WINDOW owner_ = NULL_WIN;
    XvtPane* pane_ = nullptr;
    int32_t menuHeight_ = 0;
};

}  // namespace kestrel::xvt_internal
