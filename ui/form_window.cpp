/*
 * Runs a window that acts as a dialog: it disables another window while open and steers the focus
 * and Enter among its controls. CreateChildren disables the other window; E_DESTROY, or the
 * destructor if that event has not come, enables it again. Focus questions take a fresh snapshot
 * from Describe, let the layout functions pick an object, and cast the answer back to a control.
 * rememberedFocus_ holds the window that gets the focus back when the form itself is focused. A
 * click or a destroyed window may delete the form, so the order of steps in the handlers matters.
 */
#include "ui/form_window.h"

#include "ui/form_style_hook.h"
#include "ui/push_button.h"

namespace kestrel {

namespace {

// The form takes over the background colour of the window it disables; without an owner or such a
// window it falls back to light gray.
COLOR FillColourOf(Observable* owner, WINDOW windowToDisable) {
    if (owner == nullptr || windowToDisable == NULL_WIN) {
        return COLOR_LTGRAY;
    }
    DRAW_CTOOLS tools{};
    xvt_dwin_get_draw_ctools(windowToDisable, &tools);
    return tools.back_color;
}

void DescribeChildren(const WindowBase* window, FormControl& into) {
    const ObjectList* children = window->Children();
    if (!children) {
        return;
    }
    for (const WindowBase* child : Elements<const WindowBase>(*children)) {
        FormControl c;
        c.object = child;
        // A child that is not a WindowControl keeps the defaults, so it is no tab stop and is
        // passed over, but its own children are still described below.
        if (auto* control = dynamic_cast<const WindowControl*>(child)) {
            c.tabStop = control->IsTabStop();
            c.visible = control->IsVisible();
            c.enabled = control->IsEnabled();
            c.acceptsEnter = control->AcceptsEnter();
        }
        if (auto* button = dynamic_cast<const PushButton*>(child)) {
            c.pushButton = true;
            c.defaultButton = button->IsDefault();
        }
        DescribeChildren(child, c);
        into.children.push_back(std::move(c));
    }
}

// The objects the tab-order answers name are the form's own WindowBase pointers.
WindowBase* ObjectOf(const void* described) {
    return const_cast<WindowBase*>(static_cast<const WindowBase*>(described));
}

}  // namespace

FormWindow::FormWindow(Observable* owner, const Rect& rect, WINDOW windowToDisable, int32_t type,
                       const char* title, int32_t menu, uint32_t flags, EVENT_MASK mask)
    : WindowControl(owner, rect, xvt_win_get_screen(), type, title, menu, flags, mask),
      windowToDisable_(windowToDisable) {
    COLOR fill = FillColourOf(owner, windowToDisable);
    MutableTools().back_color = fill;
    MutableTools().brush.color = fill;
}

FormWindow::~FormWindow() {
    WINDOW win = Window();
    // Nothing is left to do for a form that was never created, or after E_DESTROY, which has
    // already enabled the other window.
    if (destroyed_ || win == NULL_WIN || !xvt_vobj_is_valid(win)) {
        return;
    }
    // The window goes without this object: nothing more is dispatched to it, so the enabling
    // its E_DESTROY would do is done here.
    xvt_vobj_set_data(win, 0);
    xvt_vobj_destroy(win);
    EnableOwnerWindow(true);
}

WINDOW FormWindow::ParentWindow() const {
    return windowToDisable_;
}

WINDOW FormWindow::Create() {
    InstallFormStyleHook();
    WINDOW win = WindowBase::Create();
    // A creation refused before the hook ran must not leave it to the next window.
    RemoveFormStyleHook();
    return win;
}

void FormWindow::CreateChildren() {
    EnableOwnerWindow(false);
    WindowBase::CreateChildren();
}

void FormWindow::Show() {
    WindowControl::Show();
    FocusFirst();
}

void FormWindow::FocusFirst() {
    // The snapshot is a temporary that ends with this statement. That is fine because the answer
    // is the address of the control itself, not of its description. A null answer passes through
    // both casts as null.
    auto* first = dynamic_cast<WindowControl*>(ObjectOf(FirstInTabOrder(Describe())));
    if (first && first->IsCreated()) {
        xvt_scr_set_focus_vobj(first->Window());
        rememberedFocus_ = first->Window();
    }
}

void FormWindow::EnableOwnerWindow(bool flag) {
    WINDOW target = windowToDisable_;
    if (target == NULL_WIN || target == xvt_win_get_task()) {
        return;
    }
    xvt_vobj_set_enabled(target, flag);
    if (flag) {
        xvt_scr_set_focus_vobj(target);
    }
}

FormControl FormWindow::Describe() const {
    FormControl form;
    // Stored as a WindowBase pointer because ObjectOf casts the untyped address back to exactly
    // that type.
    form.object = static_cast<const WindowBase*>(this);
    DescribeChildren(this, form);
    return form;
}

WindowControl* FormWindow::TabNeighbour(const WindowBase* object) {
    // The qualifier is needed: inside the class the member of the same name hides the free
    // function.
    return dynamic_cast<WindowControl*>(ObjectOf(kestrel::TabNeighbour(Describe(), object)));
}

WindowControl* FormWindow::FocusedControl() {
    return FocusedControlClimb(
        xvt_scr_get_focus_vobj(), xvt_win_get_screen(), NULL_WIN,
        [this](WINDOW win) { return dynamic_cast<WindowControl*>(FindDescendant(win)); },
        [](WINDOW win) { return xvt_vobj_get_parent(win); });
}

void FormWindow::OnChildFocus(WINDOW win, bool tabStop) {
    if (tabStop) {
        rememberedFocus_ = win;
    }
}

void FormWindow::OnFocusedChildDisabled(WindowControl& child) {
    WindowControl* heir = FocusHeir(child);
    // Subclasses may override FocusHeir, so its answer is checked here: handing the focus to the
    // disabled control itself or to one without a window would be pointless.
    if (heir && heir != &child && heir->IsCreated()) {
        xvt_scr_set_focus_vobj(heir->Window());
        rememberedFocus_ = heir->Window();
    }
}

WindowControl* FormWindow::FocusHeir(const WindowControl& disabled) {
    return TabNeighbour(&disabled);
}

void FormWindow::MoveFocus() {
    // When no control of the form has the focus, null goes in and null comes out, and the focus
    // stays where it is.
    WindowControl* next = TabNeighbour(FocusedControl());
    if (next && next->IsCreated()) {
        xvt_scr_set_focus_vobj(next->Window());
        rememberedFocus_ = next->Window();
    }
}

void FormWindow::PressEnter() {
    WindowControl* focused = FocusedControl();
    // EnterTarget compares untyped addresses, and the snapshot holds WindowBase pointers, so the
    // control is converted to that base first.
    const WindowBase* focusedObject = focused;
    auto* button = dynamic_cast<PushButton*>(ObjectOf(EnterTarget(Describe(), focusedObject)));
    if (button) {
        button->OnClick();  // may destroy the form and delete this object
    }
}

int32_t FormWindow::EventHandler(WINDOW win, EVENT* ev) {
    // From here on only `win` and `ev` are used after a call that may delete this object.
    switch (ev->type) {
        case E_DESTROY:
            // Set before anything else, while the object surely exists; it keeps the destructor
            // from destroying the window and enabling the other one a second time.
            destroyed_ = true;
            EnableOwnerWindow(true);
            break;
        case E_FOCUS:
            if (ev->v.active) {
                WINDOW focused = xvt_scr_get_focus_vobj();
                // Focus on another window is recorded as the one to return to. Focus on the form
                // itself is passed on: to the remembered window while that is valid, otherwise to
                // the first eligible control.
                if (focused != Window()) {
                    rememberedFocus_ = focused;
                } else if (rememberedFocus_ != NULL_WIN && xvt_vobj_is_valid(rememberedFocus_)) {
                    // A remembered control that went off since passes the keyboard on.
                    auto* remembered =
                        dynamic_cast<WindowControl*>(FindDescendant(rememberedFocus_));
                    WindowControl* heir =
                        remembered && !remembered->IsEnabled() ? FocusHeir(*remembered) : nullptr;
                    if (heir && heir->IsCreated()) {
                        rememberedFocus_ = heir->Window();
                    }
                    xvt_scr_set_focus_vobj(rememberedFocus_);
                } else {
                    FocusFirst();
                }
            }
            break;
        case E_CLOSE:
            // Destroying the window can bring E_DESTROY and with it the deletion of this object,
            // so no member is read after this call.
            xvt_vobj_destroy(win);
            break;
        case E_CHAR:
            switch (FormKeyOf(ev->v.chr.ch)) {
                case FormKeyAction::MoveFocus:
                    MoveFocus();
                    break;
                case FormKeyAction::PressDefault:
                    PressEnter();
                    break;
                case FormKeyAction::Nothing:
                case FormKeyAction::PassOn:
                    // Back tab stays; any other key is the focused control's, which has had it.
                    break;
            }
            break;
        default:
            WindowControl::EventHandler(win, ev);
            break;
    }
    (void)xvt_tx_process_event(win, ev);  // not a text edit: nothing to learn
    return 0;
}

void FormWindow::DrawFrameAround(const WindowBase* other, bool raised) {
    auto* control = dynamic_cast<const WindowControl*>(other);
    // Anything that is not a WindowControl has no visibility to ask for here and goes on to the
    // base class.
    if (control && !control->IsVisible()) {
        return;
    }
    WindowBase::DrawFrameAround(other, raised);
}

void FormWindow::Draw3DFrame(const Rect& rect, bool /*raised*/) {
    if (!IsCreated()) {
        return;
    }
    WINDOW win = Window();
    const int32_t t = rect.top, l = rect.left, b = rect.bottom, r = rect.right;
    auto polyline = [win](PNT from, PNT via, PNT to) {
        xvt_dwin_draw_set_pos(win, from);
        xvt_dwin_draw_line(win, via);
        xvt_dwin_draw_line(win, to);
    };
    auto solidPen = [win](COLOR colour) {
        CPEN pen{1, PAT_SOLID, P_SOLID, colour};
        xvt_dwin_set_cpen(win, &pen);
    };
    xvt_dwin_set_draw_mode(win, M_COPY);
    xvt_dwin_set_std_cpen(win, TL_PEN_BLACK);
    // For top 10, left 20, bottom 30 and right 60 this black line runs from (19, 30) up to (19, 9)
    // and across to (61, 9). The gray one lies a pixel further out. The light gray and white lines
    // then close the bottom and right sides, painting over the upper lines where they cross at the
    // top right, so the drawing order shapes that corner.
    polyline(MakePoint(l - 1, b), MakePoint(l - 1, t - 1), MakePoint(r + 1, t - 1));
    solidPen(COLOR_GRAY);
    polyline(MakePoint(l - 2, b + 1), MakePoint(l - 2, t - 2), MakePoint(r + 2, t - 2));
    solidPen(COLOR_LTGRAY);
    polyline(MakePoint(l - 1, b), MakePoint(r, b), MakePoint(r, t - 2));
    xvt_dwin_set_std_cpen(win, TL_PEN_WHITE);
    polyline(MakePoint(l - 2, b + 1), MakePoint(r + 1, b + 1), MakePoint(r + 1, t - 3));
}

void FormWindow::CentreOver(const WindowBase* other) {
    if (!IsCreated()) {
        return;
    }
    RCT client{}, outer{};
    xvt_vobj_get_client_rect(Window(), &client);
    xvt_vobj_get_outer_rect(other ? other->Window() : xvt_win_get_screen(), &outer);
    RCT placed = kestrel::CentreOver(client, outer);
    // The creation rectangle is updated together with the move, so the stored position matches the
    // one requested from the toolkit.
    SetCreationRect(RectFromRct(placed));
    xvt_vobj_move(Window(), &placed);
}

void FormWindow::FitToChildren(int32_t margin) {
    if (!Children() || !IsCreated()) {
        return;
    }
    RCT extent{}, outer{}, screen{};
    ChildrenExtent(extent);
    xvt_vobj_get_outer_rect(Window(), &outer);
    xvt_vobj_get_client_rect(xvt_win_get_screen(), &screen);
    // The outer rectangle contributes only its top left corner; the size comes from the children
    // and the margin.
    RCT placed = kestrel::FitToChildren(outer, extent, margin, screen);
    SetCreationRect(RectFromRct(placed));
    xvt_vobj_move(Window(), &placed);
}

}  // namespace kestrel
