#pragma once

// Inner state of the toolkit layer, shared by its source files (not for the window classes).

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/x.H>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "xvt/handle_table.h"
#include "xvt/layout.h"
#include "xvt/native.h"
#include "xvt/xvt.h"

namespace kestrel::xvt_internal {

class XvtPane;
class XvtTopWindow;

struct WinRecord {
    WINDOW self = NULL_WIN;
    int32_t type = W_NONE;
    WINDOW parent = NULL_WIN;
    std::vector<WINDOW> children;  // in creation order
    uint64_t serial = 0;           // creation order over all windows
    long app_data = 0;
    bool data_cleared = false;  // app data set back to 0: nothing more is dispatched
    std::string title;
    uint32_t flags = 0;
    EVENT_MASK mask = 0;
    EVENT_HANDLER eh = nullptr;
    bool enabled = true;
    bool visible = false;
    bool dialog_style = false;  // from the creation hook: fixed size
    bool dying = false;         // destruction started; a second destroy is ignored
    bool destroyed = false;     // E_DESTROY sent; nothing more is dispatched
    DRAW_CTOOLS tools{};
    PNT pos{};
    xvt_layout::FontSpec font{};
    XvtTopWindow* top = nullptr;  // top-level windows
    XvtPane* pane = nullptr;      // the client pane of top-levels and child windows
    Region update = nullptr;      // pending update region, client coordinates
    Region painting = nullptr;    // the region of the E_UPDATE being dispatched: the clip
    bool dirty_listed = false;
    int32_t size_depth = 0;
    int32_t last_width = -1;
    int32_t last_height = -1;
};

struct Timer {
    WINDOW win = NULL_WIN;
    double seconds = 0;
};

struct Layer {
    HandleTable<WinRecord> table;
    bool running = false;
    bool display_open = false;
    WINDOW screen = NULL_WIN;
    WINDOW task = NULL_WIN;
    std::atomic<uint64_t> ui_thread{0};  // read by other threads
    uint64_t next_serial = 1;
    std::vector<WINDOW> dirty;
    std::map<long, Timer> timers;
    long next_timer = 1;
    native::MessageHook hook = nullptr;
    XVT_CREATION_HOOK creation_hook = nullptr;
    long attr_704 = 0;
    long attr_10008 = 0;
    bool task_destroy_pending = false;
    bool tearing_down = false;
    int32_t nested_loops = 0;
    int32_t beeps = 0;
    bool busy = false;
    int32_t screen_width_override = 0;
    int32_t screen_height_override = 0;
    GC gc = nullptr;
};

Layer& L();

inline uint64_t HandleOf(WINDOW win) { return reinterpret_cast<uintptr_t>(win); }
inline WINDOW WindowOf(uint64_t handle) { return reinterpret_cast<WINDOW>(handle); }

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
Fl_Font FaceOf(const xvt_layout::FontSpec& spec);
void SelectFont(const xvt_layout::FontSpec& spec);

// Posted messages (native.cpp).
void DrainPosted();
void ClearPosted();
int32_t DroppedPosts();
bool PostedPending();

// Opens the display (once per process) and starts the layer: screen and task windows, the
// task window's E_CREATE and first E_SIZE. False when there is no display or it already runs.
bool OpenDisplay();
bool StartLayer(EVENT_HANDLER task_eh, const XVT_CONFIG* config);

// A nested loop (modal dialogs): runs until `done` holds, the layer stops, or the task window is
// destroyed; in the last case the teardown waits until the outermost loop has control again.
void RunNestedLoop(const std::function<bool()>& done);

// Tears down every window and the layer state (app end or test close).
void Teardown();
// Runs the pending teardown when the task window was destroyed; true when it ran.
bool TeardownIfPending();

// A code-built pane: blits its backing pixmap, then draws its child widgets.
class XvtPane : public Fl_Group {
public:
    XvtPane(WINDOW owner, int x, int y, int w, int h);
    ~XvtPane() override;
    void draw() override;
    void resize(int x, int y, int w, int h) override;
    int handle(int event) override;

    WINDOW owner = NULL_WIN;
    Fl_Offscreen pixmap = 0;
    int32_t pixmap_width = 0;
    int32_t pixmap_height = 0;

private:
    void Reallocate(int32_t width, int32_t height);
};

class XvtTopWindow : public Fl_Double_Window {
public:
    XvtTopWindow(WINDOW owner, int x, int y, int w, int h);
    void resize(int x, int y, int w, int h) override;
    int handle(int event) override;

    WINDOW owner = NULL_WIN;
    XvtPane* pane = nullptr;
    int32_t menu_height = 0;
};

}  // namespace kestrel::xvt_internal
