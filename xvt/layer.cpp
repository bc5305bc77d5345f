// The toolkit layer's window table: window records and their lifetime, the window and object
// calls, attributes, timers.

#include <FL/Enumerations.H>
#include <FL/fl_ask.H>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "xvt/code_page.h"
#include "xvt/internal.h"

namespace kestrel::xvt_internal {

// The language guards the first call against races, so whichever thread asks first, all get the
// same Layer.
Layer& L() {
    static Layer* layer = new Layer;  // lives to process end: FLTK callbacks may still run
    return *layer;
}

// Kernel thread ids are above 0, so the result cannot match the 0 that uiThread starts with.
uint64_t ThisThread() {
    return static_cast<uint64_t>(gettid());
}

WinRecord* Any(WINDOW win) {
    return L().table.Find(HandleOf(win));
}

// A window that is dying but still inside its E_DESTROY counts as live, so its handler can go on
// asking about it. Once `destroyed` is set the record stays reachable through Any() until Release
// removes it.
WinRecord* Live(WINDOW win) {
    WinRecord* rec = Any(win);
    return rec && !rec->destroyed ? rec : nullptr;
}

long Dispatch(WINDOW win, EVENT* ev) {
    WinRecord* rec = Live(win);
    // The range check comes before EventBit, so a type outside 0 to kEventTypeCount - 1 never gets
    // as far as the mask.
    if (!rec || rec->dataCleared || !rec->eh || ev->type < 0 || ev->type >= kEventTypeCount) {
        return 0;
    }
    if ((rec->mask & EventBit(ev->type)) == 0) {
        return 0;
    }
    // Nothing may touch rec after this call: the handler can destroy its own window and the record
    // with it. Callers likewise look the window up again before they go on.
    return rec->eh(win, ev);
}

int32_t ScreenWidth() {
    if (L().screenWidthOverride > 0) {
        return L().screenWidthOverride;
    }
    return L().displayOpen ? Fl::w() : 0;
}

int32_t ScreenHeight() {
    if (L().screenHeightOverride > 0) {
        return L().screenHeightOverride;
    }
    return L().displayOpen ? Fl::h() : 0;
}

// Child windows and controls have no top, so they get 0.
int32_t MenuHeight(const WinRecord& rec) {
    return rec.top ? rec.top->menuHeight_ : 0;
}

// A pane 300 wide with a bar 16 wide gives 284. The lower bound of 0 covers a pane narrower than
// its bar.
int32_t ClientWidth(const WinRecord& rec) {
    if (!rec.pane) {
        return 0;
    }
    return std::max(0, rec.pane->w() - (rec.vbar ? rec.vbar->w() : 0));
}

void SizeChanged(WINDOW win, int32_t width, int32_t height) {
    WinRecord* rec = Live(win);
    if (!rec || (width == rec->lastWidth && height == rec->lastHeight)) {
        return;
    }
    // Stored before the dispatch, so a nested call with the same size stops at the comparison
    // above instead of sending E_SIZE again.
    rec->lastWidth = width;
    rec->lastHeight = height;
    InvalidateRegion(rec, nullptr);
    // A size handler that moves its own window causes another E_SIZE; a bounded depth keeps a
    // size that never sticks from recursing without end.
    if (rec->sizeDepth >= 4) {
        return;
    }
    // With a handler that changes the size every time, the calls entered at depths 0 to 3 send
    // E_SIZE. The fifth finds depth 4, so it records the size and invalidates but sends nothing.
    ++rec->sizeDepth;
    EVENT ev{};
    ev.type = E_SIZE;
    ev.v.size.width = width;
    ev.v.size.height = height;
    Dispatch(win, &ev);
    // Looked up anew because the handler may have destroyed the window; then there is no depth
    // left to restore.
    if (WinRecord* after = Live(win)) {
        --after->sizeDepth;
    }
}

void TimerFired(void* data) {
    // The callback argument is the id itself squeezed into a pointer, not an address. A timer that
    // was destroyed in the meantime is missing from the map and does nothing here.
    long id = static_cast<long>(reinterpret_cast<intptr_t>(data));
    auto it = L().timers.find(id);
    if (it == L().timers.end()) {
        return;
    }
    // Copied out of the map, because the handler may erase this entry while it runs.
    WINDOW win = it->second.win;
    // Armed again before the handler runs, so that a handler calling xvt_timer_destroy removes
    // this new timeout too. Armed afterwards, a destroyed timer would come back once more. FLTK
    // counts the repeat from the moment the last one was due, which keeps the period from
    // drifting.
    Fl::repeat_timeout(it->second.seconds, TimerFired, data);
    EVENT ev{};
    ev.type = E_TIMER;
    ev.v.timer.id = id;
    Dispatch(win, &ev);
}

namespace {

void DropTimers(WINDOW win) {
    Layer& layer = L();
    for (auto it = layer.timers.begin(); it != layer.timers.end();) {
        if (it->second.win == win) {
            // FLTK finds a timeout by its callback and argument, so the argument has to be built
            // from the id just as xvt_timer_create did.
            Fl::remove_timeout(TimerFired,
                               reinterpret_cast<void*>(static_cast<intptr_t>(it->first)));
            it = layer.timers.erase(it);
        } else {
            ++it;
        }
    }
}

void DefaultTools(DRAW_CTOOLS* t) {
    *t = DRAW_CTOOLS{};
    t->pen = CPEN{1, PAT_SOLID, P_SOLID, COLOR_BLACK};
    t->brush = CBRUSH{PAT_SOLID, COLOR_WHITE};
    t->mode = M_COPY;
    t->fore_color = COLOR_BLACK;
    t->back_color = COLOR_WHITE;
    t->opaque_text = false;
}

WINDOW NewRecordImpl(int32_t type, WINDOW parent) {
    auto rec = std::make_unique<WinRecord>();
    rec->type = type;
    rec->parent = parent;
    rec->serial = L().nextSerial++;
    DefaultTools(&rec->tools);
    // The table takes over the record, and the handle exists only after the insertion. The raw
    // pointer is kept to write the handle into `self` afterwards.
    WinRecord* raw = rec.get();
    WINDOW win = WindowOf(L().table.Insert(std::move(rec)));
    raw->self = win;
    return win;
}

}  // namespace

// Unhooks and frees everything the window holds, then the record itself.
void Release(WINDOW win) {
    WinRecord* rec = Any(win);
    if (!rec) {
        return;
    }
    // Timers, input state and the lists of handles are cleaned first, so that nothing in the layer
    // still names the window while its widgets go.
    DropTimers(win);
    ForgetInput(win);
    Layer& layer = L();
    layer.modal.erase(std::remove(layer.modal.begin(), layer.modal.end(), win), layer.modal.end());
    layer.dirty.erase(std::remove(layer.dirty.begin(), layer.dirty.end(), win), layer.dirty.end());
    // The parent is looked up with Any, since it may itself be dying: DestroyWindow releases the
    // children while the parent's record still stands.
    if (WinRecord* parent = Any(rec->parent)) {
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), win), siblings.end());
    }
    // contains() also holds for the pane itself and for widgets nested deeper. Controls are left
    // out here; ReleaseControl deals with them.
    if (!rec->ctl && Fl::focus() && rec->pane && rec->pane->contains(Fl::focus())) {
        // The keyboard must not stay with a widget about to be deleted.
        rec->pane->owner_ = NULL_WIN;
        // FLTK sends FL_UNFOCUS to the old widgets during this call. The pane's owner_ is already
        // NULL_WIN by then, so that event can no longer be tied to the window.
        Fl::focus(nullptr);
    }
    if (rec->ctl) {
        ReleaseControl(rec);
    } else if (rec->top) {
        // The widgets outlive the record for a while, because their deletion is deferred. Clearing
        // the owners keeps late FLTK events from naming a handle that is gone.
        rec->top->owner_ = NULL_WIN;
        rec->top->pane_->owner_ = NULL_WIN;
        if (rec->menu && rec->menu->bar) {
            // The items belong to the MenuState, which the record may be the last to hold, so the
            // bar must let go of them before the record is freed.
            rec->menu->bar->menu(nullptr);
            rec->menu->bar = nullptr;  // an open popup's items live on until it closes
        }
        rec->top->hide();
        // Release can run inside a callback of this very window, so the object may not be deleted
        // on the spot. FLTK deletes it later from its event loop, along with the child widgets it
        // still holds, the pane among them.
        Fl::delete_widget(rec->top);
    } else if (rec->pane) {
        rec->pane->owner_ = NULL_WIN;
        if (rec->vbar) {
            rec->vbar->owner_ = NULL_WIN;
        }
        if (Fl_Group* group = rec->pane->parent()) {
            // Taken out of the parent at once, so that the parent stops drawing the pane and
            // passing it events while the deletion is pending.
            group->remove(rec->pane);
            group->redraw();
        }
        Fl::delete_widget(rec->pane);
    }
    rec->top = nullptr;
    rec->pane = nullptr;
    rec->vbar = nullptr;
    FreeRegions(rec);
    // This comes last because the steps above all work through rec, which must not be used from
    // here on.
    layer.table.Remove(HandleOf(win));
}

// Destroys the window: its children first (newest first), then its E_DESTROY, then its state.
void DestroyWindow(WINDOW win) {
    WinRecord* rec = Live(win);
    // A handler that destroys its window again from within E_DESTROY ends up here: the window is
    // still live, but `dying` is set.
    if (!rec || rec->dying) {
        return;
    }
    rec->dying = true;
    std::vector<WINDOW> children = rec->children;  // handlers may change the list
    // Children created as A, B, C go as C, B, A. One that a handler has already destroyed is no
    // longer live, and the call for it returns at once.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        DestroyWindow(*it);
    }
    EVENT ev{};
    ev.type = E_DESTROY;
    Dispatch(win, &ev);
    // Set before Release, so that events caused by hiding or unfocusing the widgets find no live
    // window and do not reach the handler after its E_DESTROY.
    if (WinRecord* after = Any(win)) {
        after->destroyed = true;
    }
    Release(win);
    WakeNestedLoops();  // a modal loop may wait for this window
}

namespace {

// The parent decides the kind of widget: under the screen or task window a window becomes an FLTK
// window of its own, elsewhere a pane inside the parent's pane. The caller has checked that parent
// is not null.
bool IsTopLevelParent(const WinRecord* parent) {
    return parent->type == W_SCREEN || parent->type == W_TASK;
}

}  // namespace

// The parent's list of children is not touched; MakeWindow adds the handle itself once the widget
// exists.
WINDOW NewRecord(int32_t type, WINDOW parent) {
    return NewRecordImpl(type, parent);
}

}  // namespace kestrel::xvt_internal

// --- the API -------------------------------------------------------------------------------

namespace kestrel {

using namespace xvt_internal;

WINDOW xvt_win_create(int32_t type, const RCT* rct, const char* title, int32_t menu_rid,
                      WINDOW parent, uint32_t flags, EVENT_MASK mask, EVENT_HANDLER eh,
                      long app_data) {
    WINDOW win = MakeWindow(type, rct, title, menu_rid, parent, flags, mask, eh, app_data);
    // NULL_WIN also comes back when the window was made but its handler destroyed it during
    // E_CREATE or the first E_SIZE.
    return win ? StartWindow(win) : NULL_WIN;
}

namespace xvt_internal {

WINDOW MakeWindow(int32_t type, const RCT* rct, const char* title, int32_t menu_rid, WINDOW parent,
                  uint32_t flags, EVENT_MASK mask, EVENT_HANDLER eh, long app_data) {
    Layer& layer = L();
    WinRecord* parent_rec = Live(parent);
    // Refusing a dying parent matters because DestroyWindow works from a copy of the child list; a
    // window added now would be missed.
    if (!layer.running || !parent_rec || !rct || parent_rec->dying) {
        return NULL_WIN;
    }
    if (type != W_DOC && type != W_PLAIN && type != W_CHILD && type != W_MODAL &&
        type != W_MODELESS) {
        return NULL_WIN;
    }
    bool top_level = IsTopLevelParent(parent_rec);
    // The new pane is placed inside the parent's pane, so a parent without one cannot hold it.
    if (!top_level && !parent_rec->pane) {
        return NULL_WIN;
    }
    uint32_t creation_data[4] = {0, 0, 0, 0};
    // The hook runs before the record exists and fills the array. Of its four words the first is
    // read below, for the dialog style bit.
    if (layer.creationHook) {
        layer.creationHook(creation_data);
    }

    WINDOW win = NewRecord(type, parent);
    WinRecord* rec = Any(win);
    rec->title = title ? title : "";
    rec->flags = flags;
    rec->mask = mask;
    rec->eh = eh;
    rec->appData = app_data;
    rec->dialogStyle = (creation_data[0] & kCreationDialogStyle) != 0;
    // A reversed rectangle counts as empty: left 50 and right 20 give 0, not -30.
    int32_t width = std::max(0, rct->right - rct->left);
    int32_t height = std::max(0, rct->bottom - rct->top);

    // FLTK adds new widgets to the current group, and constructing a group makes it current.
    // Starting from none and restoring the saved one afterwards means that just the explicit add()
    // calls decide where these widgets go.
    Fl_Group* saved = Fl_Group::current();
    Fl_Group::current(nullptr);
    if (top_level) {
        auto* top =
            new XvtTopWindow(win, rct->left, rct->top, std::max(width, 1), std::max(height, 1));
        // copy_label makes FLTK keep its own copy; the converted string is a temporary that ends
        // with this statement.
        top->copy_label(xvt_text::ToFltk(rec->title).c_str());
        top->pane_ = new XvtPane(win, 0, 0, std::max(width, 1), std::max(height, 1));
        top->add(top->pane_);
        if (rec->dialogStyle || (flags & WSF_SIZE) == 0) {
            // Equal minimum and maximum fix the size.
            top->size_range(top->w(), top->h(), top->w(), top->h());
        } else {
            top->size_range(1, 1);  // FLTK fixes the size of a window without a resizable
        }
        rec->top = top;
        rec->pane = top->pane_;
    } else {
        XvtPane* host = parent_rec->pane;
        // FLTK positions are relative to the enclosing window, not to the parent group, so the
        // host's origin is added: host x 10 and left 5 give 15.
        auto* pane = new XvtPane(win, host->x() + rct->left, host->y() + rct->top, width, height);
        host->add(pane);
        if (flags & WSF_INVISIBLE) {
            pane->hide();
        }
        rec->pane = pane;
    }
    Fl_Group::current(saved);
    parent_rec->children.push_back(win);
    if (flags & WSF_VSCROLL) {
        CreateScrollbar(rec);
        // The bar takes its room from the client area, so the width that is recorded and reported
        // must be read again after it was made.
        width = ClientWidth(*rec);
    }
    if (rec->top && type == W_DOC && menu_rid != 0) {
        AttachMenuBar(rec, menu_rid);
    }
    // Recording the size here keeps SizeChanged silent for the same numbers, so the window hears
    // of its initial size from StartWindow, after E_CREATE.
    rec->lastWidth = width;
    rec->lastHeight = height;
    return win;
}

WINDOW StartWindow(WINDOW win) {
    WinRecord* rec = Live(win);
    if (!rec) {
        return NULL_WIN;
    }
    int32_t width = rec->lastWidth;
    int32_t height = rec->lastHeight;
    uint32_t flags = rec->flags;
    EVENT ev{};
    ev.type = E_CREATE;
    Dispatch(win, &ev);
    // The handler may have destroyed the window, so it is looked up again after both events.
    if (!Live(win)) {
        return NULL_WIN;
    }
    EVENT size{};
    size.type = E_SIZE;
    size.v.size.width = width;
    size.v.size.height = height;
    // Sent directly: SizeChanged would drop it, because MakeWindow has already recorded this size
    // as the last one.
    Dispatch(win, &size);
    rec = Live(win);
    if (!rec) {
        return NULL_WIN;
    }
    InvalidateRegion(rec, nullptr);
    // Shown after both events, so the handler has set up its state before the window appears. An
    // invisible one waits for a call to xvt_vobj_set_visible.
    if ((flags & WSF_INVISIBLE) == 0) {
        xvt_vobj_set_visible(win, true);
    }
    return win;
}

}  // namespace xvt_internal

// Events sent by the program pass the same mask and lifetime checks as the layer's own.
long xvt_win_dispatch_event(WINDOW win, EVENT* ev) {
    return ev ? Dispatch(win, ev) : 0;
}

EVENT_MASK xvt_win_get_event_mask(WINDOW win) {
    WinRecord* rec = Live(win);
    return rec ? rec->mask : 0;
}

void xvt_win_set_event_mask(WINDOW win, EVENT_MASK mask) {
    if (WinRecord* rec = Live(win)) {
        rec->mask = mask;
    }
}

WINDOW xvt_win_get_screen() {
    return L().screen;
}

WINDOW xvt_win_get_task() {
    return L().task;
}

void xvt_vobj_destroy(WINDOW win) {
    Layer& layer = L();
    if (!layer.running || !Live(win)) {
        return;
    }
    if (win == layer.task) {
        // The teardown waits until control is back in the outermost loop, so that nested
        // loops (and the handlers that started them) unwind first.
        layer.taskDestroyPending = true;
        EndGrabbingMenu();
        // Wakes an FLTK loop that is waiting for input, so that it notices the pending flag
        // without a further event.
        Fl::awake();
        return;
    }
    if (win == layer.screen) {
        return;
    }
    DestroyWindow(win);
}

long xvt_vobj_get_data(WINDOW win) {
    WinRecord* rec = Live(win);
    return rec ? rec->appData : 0;
}

void xvt_vobj_set_data(WINDOW win, long data) {
    if (WinRecord* rec = Live(win)) {
        // Only the step from nonzero to 0 silences the window. Going from 0 to 0 changes nothing,
        // going from 7 to 0 stops every event including E_DESTROY, and a later 9 lets them through
        // again.
        if (data == 0 && rec->appData != 0) {
            rec->dataCleared = true;
        } else if (data != 0) {
            rec->dataCleared = false;
        }
        rec->appData = data;
    }
}

BOOLEAN xvt_vobj_is_valid(WINDOW win) {
    return Live(win) != nullptr;
}

void xvt_vobj_set_visible(WINDOW win, BOOLEAN visible) {
    WinRecord* rec = Live(win);
    if (!rec || rec->type == W_TASK || rec->type == W_SCREEN) {
        return;
    }
    rec->visible = visible;
    if (rec->ctl) {
        ControlSetVisible(rec, visible);
    } else if (rec->top) {
        if (visible) {
            // The order matters: the X window that the transient hint is set on exists only once
            // the window is shown.
            rec->top->show();
            if (rec->dialogStyle) {
                MakeTransientForWindowBelow(rec->top);
            }
        } else {
            rec->top->hide();
        }
    } else if (rec->pane) {
        if (visible) {
            rec->pane->show();
        } else {
            rec->pane->hide();
        }
        // The parent has to repaint the area that the pane now covers or uncovers.
        if (Fl_Group* group = rec->pane->parent()) {
            group->redraw();
        }
    }
}

void xvt_vobj_set_enabled(WINDOW win, BOOLEAN enabled) {
    if (WinRecord* rec = Live(win)) {
        rec->enabled = enabled;
        if (rec->ctl) {
            ControlSetEnabled(rec, enabled);
        }
    }
}

void xvt_vobj_move(WINDOW win, const RCT* rct) {
    WinRecord* rec = Live(win);
    if (!rec || !rct) {
        return;
    }
    int32_t width = std::max(0, rct->right - rct->left);
    int32_t height = std::max(0, rct->bottom - rct->top);
    if (rec->ctl) {
        ControlMove(rec, *rct);
    } else if (rec->top) {
        // The rectangle means the client area, while the FLTK window includes the menu bar above
        // it. With a 25 pixel menu, top 100 and height 300 become y 75 and height 325.
        int32_t menu = MenuHeight(*rec);
        if (rec->dialogStyle || (rec->flags & WSF_SIZE) == 0) {
            // A fixed-size window carries its old size as both limits, so these move to the new
            // size before the resize.
            rec->top->size_range(width, height + menu, width, height + menu);
        }
        rec->top->resize(rct->left, rct->top - menu, std::max(width, 1), height + menu);
    } else if (rec->pane) {
        WinRecord* parent = Live(rec->parent);
        if (!parent || !parent->pane) {
            return;
        }
        // The same shift by the parent pane's origin as at creation, since FLTK counts from the
        // enclosing window.
        rec->pane->resize(parent->pane->x() + rct->left, parent->pane->y() + rct->top, width,
                          height);
        parent->pane->redraw();
    }
}

RCT* xvt_vobj_get_client_rect(WINDOW win, RCT* rct) {
    WinRecord* rec = Live(win);
    if (!rec || !rct) {
        return nullptr;
    }
    if (rec->ctl) {
        // The control's rectangle is moved to the origin, keeping its size. MakeRect takes top,
        // left, bottom, right, so the height comes before the width.
        RCT outer = ControlOuterRect(*rec);
        *rct = xvt_layout::MakeRect(0, 0, outer.bottom - outer.top, outer.right - outer.left);
    } else if (rec->pane) {
        *rct = xvt_layout::MakeRect(0, 0, rec->pane->h(), ClientWidth(*rec));
    } else {
        *rct = xvt_layout::MakeRect(0, 0, ScreenHeight(), ScreenWidth());
    }
    return rct;
}

RCT* xvt_vobj_get_outer_rect(WINDOW win, RCT* rct) {
    WinRecord* rec = Live(win);
    if (!rec || !rct) {
        return nullptr;
    }
    if (rec->ctl) {
        *rct = ControlOuterRect(*rec);
    } else if (rec->top) {
        // Unlike the client rectangle, this one includes the menu bar.
        Fl_Window* w = rec->top;
        *rct = xvt_layout::MakeRect(w->y(), w->x(), w->y() + w->h(), w->x() + w->w());
    } else if (rec->pane) {
        WinRecord* parent = Live(rec->parent);
        // Undoes the shift made at creation: a pane at x 15 in a parent pane at x 10 reports left
        // 5. Without a live parent pane the FLTK position is returned as it is.
        int32_t ox = parent && parent->pane ? parent->pane->x() : 0;
        int32_t oy = parent && parent->pane ? parent->pane->y() : 0;
        XvtPane* p = rec->pane;
        *rct = xvt_layout::MakeRect(p->y() - oy, p->x() - ox, p->y() - oy + p->h(),
                                    p->x() - ox + p->w());
    } else {
        *rct = xvt_layout::MakeRect(0, 0, ScreenHeight(), ScreenWidth());
    }
    return rct;
}

WINDOW xvt_vobj_get_parent(WINDOW win) {
    WinRecord* rec = Live(win);
    return rec ? rec->parent : NULL_WIN;
}

int32_t xvt_vobj_get_type(WINDOW win) {
    WinRecord* rec = Live(win);
    return rec ? rec->type : W_NONE;
}

char* xvt_vobj_get_title(WINDOW win, char* buf, int32_t sz) {
    WinRecord* rec = Live(win);
    if (!rec || !buf || sz <= 0) {
        return nullptr;
    }
    std::string title = rec->ctl ? ControlTitle(*rec) : rec->title;
    // One byte is kept for the terminator: with sz 5, "Kestrel" comes back as "Kest". The limit
    // counts bytes, not characters.
    size_t n = std::min(title.size(), static_cast<size_t>(sz - 1));
    std::memcpy(buf, title.data(), n);
    buf[n] = '\0';
    return buf;
}

void xvt_vobj_set_title(WINDOW win, const char* title) {
    WinRecord* rec = Live(win);
    if (!rec) {
        return;
    }
    rec->title = title ? title : "";
    if (rec->ctl) {
        ControlSetTitle(rec, rec->title);
    } else if (rec->top) {
        // The record keeps the title as the program passed it, which is what xvt_vobj_get_title
        // returns; the conversion is for the label alone.
        rec->top->copy_label(xvt_text::ToFltk(rec->title).c_str());
    }
}

long xvt_vobj_get_attr(WINDOW win, int32_t attr) {
    Layer& layer = L();
    // Apart from the native window, the answers do not depend on win. An unknown attribute gives
    // 0, which cannot be told from a real 0.
    switch (attr) {
        case ATTR_NATIVE_WINDOW:  // any thread: only the handle table is read
            return reinterpret_cast<long>(native::FromWindow(win));
        case ATTR_CTL_BUTTON_HEIGHT:
            return 25;
        case ATTR_CTL_LISTBUTTON_HEIGHT:
            return 25;
        case ATTR_CTL_VERT_SBAR_WIDTH:
            return 16;
        case ATTR_CTL_LIST_LINE_HEIGHT:
            return 17;
        case ATTR_CTL_ROW_HEIGHT:
            return 24;
        case ATTR_SCREEN_WINDOW:
            return reinterpret_cast<long>(layer.screen);
        case ATTR_TASK_WINDOW:
            return reinterpret_cast<long>(layer.task);
        case ATTR_SCREEN_HEIGHT:
            return ScreenHeight();
        case ATTR_SCREEN_WIDTH:
            return ScreenWidth();
        case ATTR_DOCFRAME_WIDTH:
        case ATTR_DOCFRAME_HEIGHT:
        case ATTR_DLGFRAME_WIDTH:
        case ATTR_DLGFRAME_HEIGHT:
        case ATTR_TITLE_HEIGHT:
            return 0;  // FLTK sees no window-manager frame
        case ATTR_MENU_HEIGHT:
            return 25;
        case ATTR_NATIVE_MESSAGE_HOOK:
            // Handles and function pointers travel as long, which relies on long being as wide as
            // a pointer, as on 64-bit Linux.
            return reinterpret_cast<long>(layer.hook);
        case ATTR_SUPPRESS_UPDATE_CHECK:
            return layer.attr704;
        case ATTR_APP_FLAG_10008:
            return layer.attr10008;
        case ATTR_CREATION_HOOK:
            return reinterpret_cast<long>(layer.creationHook);
        default:
            return 0;
    }
}

void xvt_vobj_set_attr(WINDOW /*win*/, int32_t attr, long value) {
    Layer& layer = L();
    switch (attr) {
        case ATTR_NATIVE_MESSAGE_HOOK:
            layer.hook = reinterpret_cast<native::MessageHook>(value);
            break;
        case ATTR_SUPPRESS_UPDATE_CHECK:
            layer.attr704 = value;  // kept only: painting goes on
            break;
        case ATTR_APP_FLAG_10008:
            layer.attr10008 = value;
            break;
        case ATTR_CREATION_HOOK:
            layer.creationHook = reinterpret_cast<XVT_CREATION_HOOK>(value);
            break;
        // Attributes not listed above, such as the control sizes, are fixed, and setting them is
        // silently ignored.
        default:
            break;
    }
}

BOOLEAN xvt_rect_has_point(const RCT* rct, PNT pnt) {
    // Left and top belong to the rectangle, right and bottom do not: with left 10 and right 20, h
    // 10 is inside and 20 is outside. Adjacent rectangles therefore share no point.
    return rct && pnt.h >= rct->left && pnt.h < rct->right && pnt.v >= rct->top &&
           pnt.v < rct->bottom;
}

BOOLEAN xvt_rect_is_empty(const RCT* rct) {
    return !rct || xvt_layout::IsEmpty(*rct);
}

long xvt_timer_create(WINDOW win, int32_t interval_ms) {
    Layer& layer = L();
    if (!Live(win) || !layer.running) {
        return 0;
    }
    long id = layer.nextTimer++;
    // Zero and negative intervals become 1 ms, so a timer cannot fire without pause; 250 gives
    // 0.25 seconds. Ids start at 1, which leaves 0 free to mean failure.
    double seconds = std::max(interval_ms, 1) / 1000.0;
    layer.timers[id] = Timer{win, seconds};
    Fl::add_timeout(seconds, TimerFired, reinterpret_cast<void*>(static_cast<intptr_t>(id)));
    return id;
}

void xvt_timer_destroy(long id) {
    Layer& layer = L();
    // An unknown id, or a second destroy of the same timer, erases nothing and leaves FLTK alone.
    if (layer.timers.erase(id) != 0) {
        Fl::remove_timeout(TimerFired, reinterpret_cast<void*>(static_cast<intptr_t>(id)));
    }
}

void xvt_scr_set_busy_cursor() {
    Layer& layer = L();
    if (!layer.running) {
        return;
    }
    // The flag lets the loop's check before waiting see that a wait cursor is to be ended. FLTK's
    // window list holds just the shown windows, so one shown later is not changed here.
    layer.busy = true;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        w->cursor(FL_CURSOR_WAIT);
    }
}

void xvt_win_set_cursor(WINDOW win, CURSOR cursor) {
    WinRecord* rec = Live(win);
    if (!rec || !rec->top) {
        return;
    }
    // Remembered even while the layer is not running. On screen, anything but CURSOR_WAIT appears
    // as the default cursor.
    rec->cursor = cursor;
    if (L().running) {
        rec->top->cursor(cursor == CURSOR_WAIT ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT);
    }
}

void xvt_scr_beep() {
    Layer& layer = L();
    // Counted even without a display, where no sound is made.
    ++layer.beeps;
    if (layer.displayOpen) {
        fl_beep();
    }
}

BOOLEAN xvt_tx_process_event(WINDOW /*win*/, EVENT* /*ev*/) {
    return false;
}

void xvt_store_window(void* buffer, WINDOW win) {
    if (buffer) {
        // Copied byte by byte, so the buffer needs no alignment, but it must have room for a whole
        // WINDOW.
        std::memcpy(buffer, &win, sizeof win);
    }
}

WINDOW xvt_load_window(const void* buffer) {
    // A null buffer gives NULL_WIN. A loaded handle is not checked here and may name a window that
    // is gone; xvt_vobj_is_valid tells.
    WINDOW win = NULL_WIN;
    if (buffer) {
        std::memcpy(&win, buffer, sizeof win);
    }
    return win;
}

}  // namespace kestrel
