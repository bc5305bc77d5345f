#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <utility>

#include "ui/form_layout.h"
#include "ui/window_control.h"

namespace kestrel {

// A top-level window built in code that behaves like a dialog: it disables another window while
// it is open, keeps the focus among its controls (Tab in a fixed order, Enter presses a push
// button), sizes itself to its children and centres itself over another window.
//
// Subclasses may delete their own object on E_DESTROY: nothing here touches the object after a
// call that can destroy its window.
class FormWindow : public WindowControl {
  public:
    // The parent is always the screen window; `windowToDisable` may be null.
    FormWindow(Observable* owner, const Rect& rect, WINDOW windowToDisable, int32_t type,
               const char* title, int32_t menu, uint32_t flags, EVENT_MASK mask);
    // Deleted while its window is open, the form closes: the window to disable is enabled
    // again and the form's window and controls are destroyed (without events to this object).
    ~FormWindow() override;

    // The window to disable.
    WINDOW ParentWindow() const override;
    // A form's children are its controls and come only through AddControl: it takes none here.
    template <typename T, typename... Args>
    T& AddChild(Args&&... args) = delete;
    template <typename T>
    T& AddChild(std::unique_ptr<T> child) = delete;
    // Makes the window in the form style (the one-shot creation hook).
    WINDOW Create() override;
    // Disables the window to disable, then creates the children.
    void CreateChildren() override;
    void Show() override;
    int32_t EventHandler(WINDOW win, EVENT* ev) override;
    // Only around a visible control.
    void DrawFrameAround(const WindowBase* other, bool raised) override;
    // Always sunken, whatever `raised` says; the drawing tools are left as the frame set them.
    void Draw3DFrame(const Rect& rect, bool raised) override;
    // A tab stop that gains the focus becomes the remembered focus; nothing goes further up.
    void OnChildFocus(WINDOW win, bool tabStop) override;
    // The keyboard goes to the control's heir (FocusHeir).
    void OnFocusedChildDisabled(WindowControl& child) override;

    // The control of the focused window or of the nearest window above it that belongs to the
    // form (the form itself included); null when none does.
    virtual WindowControl* FocusedControl();
    // The form owns the control from now on and hands it back: one constructed here from the
    // arguments, or one made elsewhere (never null).
    template <std::derived_from<WindowControl> T, typename... Args>
    requires std::constructible_from<T, Args...> T& AddControl(Args&&... args) {
        return WindowBase::AddChild<T>(std::forward<Args>(args)...);
    }
    template <std::derived_from<WindowControl> T>
    T& AddControl(std::unique_ptr<T> control) {
        return WindowBase::AddChild(std::move(control));
    }

    void FocusFirst();
    // Acts only on a window to disable that is not the task window; enabling also focuses it.
    void EnableOwnerWindow(bool flag);
    // The next eligible control in tab order after the object (from the form itself: the
    // first); null for null, an object not in the form, or no eligible control.
    WindowControl* TabNeighbour(const WindowBase* object);
    // Where the keyboard goes when the control that held it went off: the next eligible
    // control in tab order; a form may name a closer one (the list a button acts on).
    virtual WindowControl* FocusHeir(const WindowControl& disabled);
    // Centres the client area on the other window's outer rectangle (null: the screen's).
    void CentreOver(const WindowBase* other);
    // The size of the children's extent and the margin, kept on the screen.
    void FitToChildren(int32_t margin);

    WINDOW WindowToDisable() const { return windowToDisable_; }
    WINDOW RememberedFocus() const { return rememberedFocus_; }

  private:
    // The child tree as the tab order sees it.
    FormControl Describe() const;
    // Enter: the focused push button, else the first default one; after OnClick the form may
    // be gone.
    void PressEnter();
    void MoveFocus();

    WINDOW windowToDisable_;
    WINDOW rememberedFocus_ = NULL_WIN;
    bool destroyed_ = false;  // E_DESTROY came: the window to disable is enabled already
};

}  // namespace kestrel
