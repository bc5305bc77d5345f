/*
 * Adds focus, keyboard, enabling and layout behaviour to the plain window for things placed on a
 * form. News of a gained focus, or of a focused control being disabled, climbs the owner chain
 * through virtual calls until an override takes it or the chain of WindowControls ends. Tab and
 * Esc go to the focused top-level window if it is on the owner chain, while Enter goes to the
 * direct owner. Showing or hiding repaints the owner; moving does not.
 */
#include "ui/window_control.h"

#include <algorithm>

#include "ui/child_windows.h"

namespace kestrel {

namespace {

bool IsControlType(int32_t type) {
    return type >= WC_PUSHBUTTON && type <= WC_GROUPBOX;
}

WindowBase* FindIn(WindowBase* window, WINDOW win) {
    if (window->Window() == win) {
        return window;
    }
    WindowBase* found = nullptr;
    ForEachChild(window->Children(), [&](WindowBase* child) {
        // The loop runs on after a hit, so this test keeps the first match.
        if (!found) {
            found = FindIn(child, win);
        }
    });
    return found;
}

}  // namespace

WindowControl::WindowControl(Observable* owner, const Rect& rect, WINDOW parent, int32_t type,
                             const char* title, int32_t menu, uint32_t flags, EVENT_MASK mask)
    : WindowBase(owner, rect, parent, type, title, menu, flags, mask) {}

void WindowControl::Show() {
    WindowBase::Show();
    visible_ = true;
    if (auto* owner = dynamic_cast<WindowBase*>(Owner())) {
        owner->InvalidateAll();
    }
}

void WindowControl::Hide() {
    WindowBase::Hide();
    // The flag changes even without a toolkit window, when the base Hide does nothing and the
    // children keep theirs.
    visible_ = false;
    if (auto* owner = dynamic_cast<WindowBase*>(Owner())) {
        owner->InvalidateAll();
    }
}

// The tests against Window() keep a top-level from handing a key to itself without end. After Tab
// or a focus gain the event still reaches the base handler.
int32_t WindowControl::EventHandler(WINDOW win, EVENT* ev) {
    if (ev->type == E_FOCUS && ev->v.active) {
        NotifyFocus(Window());
    } else if (ev->type == E_CHAR && (ev->v.chr.ch == K_TAB || ev->v.chr.ch == K_BTAB)) {
        WINDOW top = xvt_scr_get_focus_topwin();
        if (top != NULL_WIN && top != Window()) {
            // The focus may have moved to a top-level off this chain (a message box) between the
            // key and now: then nobody here moves it.
            if (WindowBase* handler = FindOwnerByWindow(top)) {
                handler->EventHandler(top, ev);  // the answer is this control's to give
            }
        }
    } else if (ev->type == E_CHAR && ev->v.chr.ch == K_ESC) {
        // Esc is the top-level's (a form closes on it), which a control that has the keyboard
        // (the calendar, a date field) would otherwise keep from it. The top-level may close
        // with this control: nothing of it is touched after.
        WINDOW top = xvt_scr_get_focus_topwin();
        if (top != NULL_WIN && top != Window()) {
            if (WindowBase* handler = FindOwnerByWindow(top)) {
                handler->EventHandler(top, ev);
                return 0;
            }
        }
    } else if (ev->type == E_CHAR && ev->v.chr.ch == K_ENTER) {
        if (auto* owner = dynamic_cast<WindowBase*>(Owner())) {
            // The owner gets this control's window, not its own, and so can tell where Enter was
            // pressed.
            return owner->EventHandler(Window(), ev);
        }
    }
    return WindowBase::EventHandler(win, ev);
}

void WindowControl::MoveTo(const Rect& rect) {
    SetCreationRect(rect);
    if (IsCreated()) {
        RCT r = CreationRect();
        xvt_vobj_move(Window(), &r);
    }
}

void WindowControl::OffsetX(int32_t dx) {
    // Starts from the last rectangle set, not from the toolkit's. Both edges move, so 10 to 60
    // shifted by 5 becomes 15 to 65. The qualified MoveTo skips subclass overrides.
    Rect r = RectFromRct(CreationRect());
    r.left += dx;
    r.right += dx;
    WindowControl::MoveTo(r);
}

void WindowControl::OffsetY(int32_t dy) {
    Rect r = RectFromRct(CreationRect());
    r.top += dy;
    r.bottom += dy;
    WindowControl::MoveTo(r);
}

// Bottom and right may come from different children: bottoms 50 and 80 with rights 200 and 120
// give 80 and 200. Without children both are 0.
void WindowControl::ChildrenExtent(RCT& out) const {
    int32_t bottom = 0;
    int32_t right = 0;
    ForEachChild(Children(), [&](WindowBase* child) {
        RCT r{};
        xvt_vobj_get_outer_rect(child->Window(), &r);
        int32_t childBottom = r.bottom;
        if (xvt_vobj_get_type(child->Window()) == WC_LISTBUTTON) {
            childBottom = r.top + static_cast<int32_t>(
                                      xvt_vobj_get_attr(NULL_WIN, ATTR_CTL_LISTBUTTON_HEIGHT));
        }
        bottom = std::max(bottom, childBottom);
        right = std::max<int32_t>(right, r.right);
    });
    out = MakeRect(0, 0, bottom, right);
}

void WindowControl::OnChildFocus(WINDOW win, bool tabStop) {
    if (auto* owner = dynamic_cast<WindowControl*>(Owner())) {
        owner->OnChildFocus(win, tabStop);
        return;
    }
}

void WindowControl::OnFocusedChildDisabled(WindowControl& child) {
    if (auto* owner = dynamic_cast<WindowControl*>(Owner())) {
        owner->OnFocusedChildDisabled(child);
    }
}

bool WindowControl::SetEnabled(bool flag) {
    bool previous = enabled_;
    enabled_ = flag;
    // Read before the toolkit disables the window, which may move the focus. The NULL_WIN test
    // keeps an uncreated control from matching when nothing has the focus.
    const bool held = !flag && Window() != NULL_WIN && xvt_scr_get_focus_vobj() == Window();
    xvt_vobj_set_enabled(Window(), flag);
    if (held) {
        // By now enabled_ is false, so whoever looks for the next control can pass this one over.
        OnFocusedChildDisabled(*this);
    }
    if (!IsControlType(xvt_vobj_get_type(Window()))) {
        InvalidateAll();
        ForEachChild(Children(), [](WindowBase* child) { child->InvalidateAll(); });
    }
    return previous;
}

int32_t WindowControl::Height() const {
    Rect r;
    OuterRect(r);
    return r.Height();
}

int32_t WindowControl::Width() const {
    Rect r;
    OuterRect(r);
    return r.Width();
}

WindowBase* WindowControl::FindDescendant(WINDOW win) {
    // Windows not yet created also hold NULL_WIN, so without this test the first of them would
    // match.
    return win == NULL_WIN ? nullptr : FindIn(this, win);
}

WindowBase* WindowControl::FindOwnerByWindow(WINDOW win) {
    if (win == NULL_WIN) {
        return nullptr;
    }
    // Follows Owner(), not toolkit parents, and ends at the first owner that is not a WindowBase.
    for (WindowBase* level = this; level != nullptr;
         level = dynamic_cast<WindowBase*>(level->Owner())) {
        if (level->Window() == win) {
            return level;
        }
    }
    return nullptr;
}

void WindowControl::NotifyFocus(WINDOW win) {
    OnChildFocus(win, IsTabStop());
}

int32_t WindowControl::StandardControlHeight() {
    return static_cast<int32_t>(xvt_vobj_get_attr(NULL_WIN, ATTR_CTL_ROW_HEIGHT));
}

int32_t WindowControl::StandardButtonHeight() {
    return static_cast<int32_t>(xvt_vobj_get_attr(NULL_WIN, ATTR_CTL_BUTTON_HEIGHT));
}

// The window itself is not listed, and what the list already held stays. Entries dangle once their
// windows are deleted.
void CollectDescendants(ObjectList& list, const WindowBase* window) {
    ForEachChild(window->Children(), [&](WindowBase* child) {
        list.Append(child);
        CollectDescendants(list, child);
    });
}

}  // namespace kestrel
