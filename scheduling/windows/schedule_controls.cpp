/*
 * Carries control events from a scheduling window to its controls and from there back into the
 * window as callbacks. ScheduleForm::EventHandler gives E_CONTROL to DispatchControlEvent, which
 * looks up the child by id and calls it; ActionButton and ActionList run the function they were
 * given. That function may destroy the window and the control with it, so the code here touches no
 * member afterwards. The remaining functions wrap the toolkit's message boxes, draw a group frame
 * and measure text.
 */
#include "scheduling/windows/schedule_controls.h"

#include <utility>

#include "ui/child_windows.h"

namespace kestrel {

int32_t ScheduleForm::EventHandler(WINDOW win, EVENT* ev) {
    switch (ev->type) {
        case E_CONTROL:
            (void)DispatchControlEvent(*this, ev);  // may destroy the window
            return 0;
        case E_CHAR:
            if (ev->v.chr.ch == K_ESC) {
                if (MayClose()) {
                    xvt_vobj_destroy(win);
                }
                return 0;
            }
            break;
        case E_CLOSE:
            if (MayClose()) {
                xvt_vobj_destroy(win);
            }
            return 0;
        case E_DESTROY:
            FormWindow::EventHandler(win, ev);  // the window is going either way
            // The base handler has to run first, while the object still exists; after the delete
            // only a constant is returned. Forms must therefore be created with new.
            delete this;
            return 0;
        default:
            break;
    }
    return FormWindow::EventHandler(win, ev);
}

ActionButton::ActionButton(const char* title, Observable* owner, const Rect& rect, WINDOW parent,
                           int32_t controlId, std::function<void()> action)
    : PushButton(WC_PUSHBUTTON, title, owner, rect, parent, controlId, 0),
      action_(std::move(action)) {
    SetTabStop(true);
}

void ActionButton::OnClick() {
    if (action_) {
        // A copy: the action may delete this button with its window.
        std::function<void()> action = action_;
        action();
    }
}

ActionList::ActionList(int32_t listType, Observable* owner, const Rect& rect, WINDOW parent,
                       int32_t controlId, uint32_t controlFlags,
                       std::function<void(int32_t)> selected,
                       std::function<void(int32_t)> doubleClicked)
    : ListBoxControl(listType, owner, rect, parent, controlId, controlFlags),
      selected_(std::move(selected)),
      doubleClicked_(std::move(doubleClicked)) {}

void ActionList::OnSelChanged(int32_t index) {
    if (selected_) {
        // Copied for the same reason as in ActionButton::OnClick. The index goes through
        // unchecked, whereas OnDoubleClick drops a negative one.
        std::function<void(int32_t)> selected = selected_;
        selected(index);
    }
}

void ActionList::OnDoubleClick(int32_t index) {
    if (doubleClicked_ && index >= 0) {
        std::function<void(int32_t)> doubleClicked = doubleClicked_;
        doubleClicked(index);
    }
}

std::vector<int32_t> ActionList::SelectedLines() {
    std::vector<int32_t> lines;
    const int32_t count = Count();
    for (int32_t i = 0; i < count; ++i) {
        if (IsSelected(i)) {
            lines.push_back(i);
        }
    }
    return lines;
}

void ActionList::Fill(const std::vector<std::string>& lines, int32_t select) {
    Suspend();
    (void)Clear();  // emptying a list cannot fail
    for (const std::string& line : lines) {
        (void)Add(line.c_str());  // a line the list refuses is left out
    }
    if (select >= 0) {
        xvt_list_set_sel(Window(), select, TRUE);
    }
    Resume();
}

void ToolkitPrompter::Note(const std::string& text) {
    // The fixed format keeps a percent sign in the text from being read as a directive.
    xvt_dm_post_note("%s", text.c_str());
}

void ToolkitPrompter::Warn(const std::string& text) {
    xvt_dm_post_warning("%s", text.c_str());
}

// Passes on at most three labels, with null for a missing one: {"Yes", "No"} becomes "Yes", "No",
// null. The toolkit's answer is returned unchanged.
int32_t ToolkitPrompter::Ask(const std::string& text, const std::vector<std::string>& buttons) {
    auto button = [&buttons](size_t i) {
        return i < buttons.size() ? buttons[i].c_str() : nullptr;
    };
    return xvt_dm_post_ask(button(0), button(1), button(2), "%s", text.c_str());
}

void DrawGroupFrame(const CaptionLabel& label) {
    WINDOW win = label.Window();
    if (win == NULL_WIN) {
        return;
    }
    Rect r;
    label.GetRect(&r);
    DRAW_CTOOLS saved{};
    xvt_dwin_get_draw_ctools(win, &saved);
    xvt_dwin_set_draw_mode(win, M_COPY);
    xvt_dwin_set_std_cbrush(win, TL_BRUSH_WHITE);
    // Hollow, so that the rectangles do not paint over what lies inside the frame.
    CBRUSH hollow{PAT_HOLLOW, COLOR_WHITE};
    xvt_dwin_set_cbrush(win, &hollow);
    CPEN grey{1, PAT_SOLID, P_SOLID, COLOR_GRAY};
    xvt_dwin_set_cpen(win, &grey);
    RCT outer = RctFromRect(r);
    xvt_dwin_draw_rect(win, &outer);
    xvt_dwin_set_std_cpen(win, TL_PEN_WHITE);
    // One pixel down and right of the grey one: a corner at (10, 20) is repeated in white at (11,
    // 21), which gives the etched look.
    RCT inner = MakeRect(r.top + 1, r.left + 1, r.bottom + 1, r.right + 1);
    xvt_dwin_draw_rect(win, &inner);
    if (!label.Title().empty()) {
        const std::string caption = " " + label.Title() + " ";
        int32_t leading = 0, ascent = 0, descent = 0;
        // Text is placed by its baseline. With ascent 12 and descent 4 it goes 4 below the edge,
        // so the glyphs span from 8 above it to 8 below.
        xvt_dwin_get_font_metrics(win, &leading, &ascent, &descent);
        DRAW_CTOOLS text{};
        xvt_dwin_get_draw_ctools(win, &text);
        text.fore_color = COLOR_BLACK;
        text.opaque_text = TRUE;
        xvt_dwin_set_draw_ctools(win, &text);
        // Centred on the top edge.
        xvt_dwin_draw_text(win, r.left + 10, r.top + (ascent - descent) / 2, caption.c_str(), -1);
    }
    xvt_dwin_set_draw_ctools(win, &saved);
}

bool DispatchControlEvent(WindowBase& form, EVENT* ev) {
    if (ev->type != E_CONTROL) {
        return false;
    }
    // The control is only noted during the walk and called after it, since the call may destroy
    // the children being walked. Of several controls with the same id the first wins.
    WindowBase* target = nullptr;
    ForEachChild(form.Children(), [&](WindowBase* child) {
        auto* control = dynamic_cast<NativeControl*>(child);
        if (target == nullptr && control != nullptr && control->ControlId() == ev->v.ctl.id) {
            target = child;
        }
    });
    if (auto* button = dynamic_cast<PushButton*>(target)) {
        button->OnClick();
        return true;
    }
    if (auto* list = dynamic_cast<ListBoxControl*>(target)) {
        list->OnControlEvent(ev);
        return true;
    }
    return false;
}

int32_t TextWidth(WINDOW win, const char* text) {
    return xvt_dwin_get_text_width(win, text, -1);
}

}  // namespace kestrel
