#pragma once

#include <cstdint>

#include "foundation/object_list.h"
#include "ui/rect.h"
#include "ui/window_base.h"

namespace kestrel {

// The base of every window or control placed inside a form: enabled, visible, tab-stop and
// accepts-Enter flags, focus and key relaying to the owner, moving by offsets and the extent of
// its children.
class WindowControl : public WindowBase {
  public:
    WindowControl(Observable* owner, const Rect& rect, WINDOW parent, int32_t type,
                  const char* title, int32_t menu, uint32_t flags, EVENT_MASK mask);

    void Show() override;
    void Hide() override;
    int32_t EventHandler(WINDOW win, EVENT* ev) override;
    // Moves the window without clearing or invalidating it.
    void MoveTo(const Rect& rect) override;

    virtual void OffsetX(int32_t dx);
    virtual void OffsetY(int32_t dy);
    // Top and left 0; bottom and right the greatest of the direct children's outer rectangles
    // (a list button counts with its closed field only).
    virtual void ChildrenExtent(RCT& out) const;
    // Passes the focus news to the owner (usually a form, which remembers the focused control).
    virtual void OnChildFocus(WINDOW win, bool tabStop);
    // A control that held the keyboard went off; passed up to the form, which moves the
    // keyboard on.
    virtual void OnFocusedChildDisabled(WindowControl& child);

    void SetTabStop(bool flag) { tabStop_ = flag; }
    bool IsTabStop() const { return tabStop_; }
    void SetAcceptsEnter(bool flag) { acceptsEnter_ = flag; }
    bool AcceptsEnter() const { return acceptsEnter_; }
    bool IsEnabled() const { return enabled_; }
    bool IsVisible() const { return visible_; }
    // The previous flag. A plain window repaints itself and its direct children; the toolkit
    // repaints controls.
    bool SetEnabled(bool flag);

    int32_t Height() const;
    int32_t Width() const;
    // Depth-first, pre-order from this object; null when none has the window.
    WindowBase* FindDescendant(WINDOW win);
    // This object or the first one up the owner chain whose window it is; null when none.
    WindowBase* FindOwnerByWindow(WINDOW win);
    void NotifyFocus(WINDOW win);

    static int32_t StandardControlHeight();
    static int32_t StandardButtonHeight();

  private:
    bool enabled_ = true;
    bool visible_ = true;
    bool tabStop_ = false;
    bool acceptsEnter_ = false;
};

// Appends every descendant of the window to the list: a child, then its own descendants, then
// the next child. The list does not own them.
void CollectDescendants(ObjectList& list, const WindowBase* window);

}  // namespace kestrel
