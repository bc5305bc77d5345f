/*
 * Runs a toolkit list box or list button: creation, selection, sizing and item access, all
 * directly on the toolkit's list, with no copy of the items kept here. Control events arrive at
 * OnControlEvent, which sorts them by list type into the virtual handlers; SetSel reaches
 * OnSelChanged by itself. FitWidth measures the items through ItemText and moves the control to
 * the rectangle from FittedListRect.
 */
#include "ui/list_box_control.h"

#include <algorithm>
#include <vector>

namespace kestrel {

namespace {

constexpr int32_t kTextMargin = 28;
// A list button's drop-down arrow beside its text (the widget set's, at most 20 pixels).
constexpr int32_t kDropDownArrowWidth = 20;
constexpr int32_t kFrameHeight = 30;
constexpr int32_t kClosedBottom = 29;

}  // namespace

Rect FittedListRect(const Rect& outer, int32_t widestText, int32_t count, int32_t rowHeight) {
    // Computed in 64 bits so that a long list cannot overflow before the cap. Top 10 with 4 rows
    // of 20 gives a height of 110 and a bottom of 120.
    int64_t height = int64_t{count} * rowHeight + kFrameHeight;
    int64_t bottom = std::min<int64_t>(outer.top + height, INT16_MAX);
    return Rect{outer.top, outer.left, static_cast<int32_t>(bottom),
                outer.left + widestText + kTextMargin};
}

ListBoxControl::ListBoxControl(int32_t listType, Observable* owner, const Rect& rect, WINDOW parent,
                               int32_t controlId, uint32_t controlFlags)
    : NativeControl(listType, nullptr, owner, rect, parent, controlId, controlFlags) {
    SetTabStop(true);
}

WINDOW ListBoxControl::Create() {
    if (WindowType() != WC_LISTBUTTON) {
        return NativeControl::Create();
    }
    RCT full = CreationRect();
    RCT closed = MakeRect(full.top, full.left, full.top + StandardControlHeight(), full.right);
    WINDOW win = Adopt(xvt_ctl_create(WindowType(), &closed, nullptr, ParentWindow(), WindowFlags(),
                                      reinterpret_cast<long>(this), ControlId()));
    // The full rectangle is applied only once the control exists.
    if (win != NULL_WIN) {
        xvt_vobj_move(win, &full);
    }
    return win;
}

void ListBoxControl::OuterRect(Rect& out) const {
    NativeControl::OuterRect(out);
    if (WindowType() == WC_LISTBUTTON) {
        out.bottom = out.top + kClosedBottom;
    }
}

int32_t ListBoxControl::SelIndex() {
    return xvt_list_get_sel_index(Window());
}

int32_t ListBoxControl::SetSel(int32_t index) {
    if (index == SelIndex()) {
        return 1;
    }
    xvt_list_set_sel(Window(), index, TRUE);
    OnSelChanged(index);
    // Asked after OnSelChanged has run, so a handler that moves the selection elsewhere makes this
    // 0.
    return IsSelected(index) ? 1 : 0;
}

void ListBoxControl::OnSelect(int32_t index) {
    // A list box's single click reaches OnSelChanged only through here; an override that still
    // wants it must call it.
    OnSelChanged(index);
}

void ListBoxControl::OnDoubleClick(int32_t) {}

void ListBoxControl::OnSelChanged(int32_t) {}

void ListBoxControl::OnControlEvent(EVENT* ev) {
    if (WindowType() == WC_LBOX) {
        // A double click goes to OnDoubleClick alone, without OnSelect or OnSelChanged.
        ev->v.ctl.ci.v.lbox.dbl_click ? OnDoubleClick(SelIndex()) : OnSelect(SelIndex());
        return;
    }
    if (WindowType() == WC_LISTBUTTON) {
        OnSelChanged(SelIndex());
        return;
    }
}

void ListBoxControl::FitWidth() {
    int32_t widest = 0;
    const int32_t count = Count();
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        // Skips empty texts and refused reads (-1); their rows still count towards the height.
        if (ItemText(i, text) > 0) {
            widest = std::max(widest, xvt_dwin_get_text_width(ParentWindow(), text.c_str(), -1));
        }
    }
    // No items, or none with a text: the present size stays.
    if (widest == 0) {
        return;
    }
    Rect outer;
    OuterRect(outer);
    if (WindowType() == WC_LISTBUTTON) {
        widest += kDropDownArrowWidth;
    }
    MoveTo(FittedListRect(outer, widest, count, StandardControlHeight()));
}

int32_t ListBoxControl::Count() {
    return xvt_list_count_all(Window());
}

int32_t ListBoxControl::SelectedCount() {
    return xvt_list_count_sel(Window());
}

bool ListBoxControl::IsSelected(int32_t index) {
    return xvt_list_is_sel(Window(), index);
}

int32_t ListBoxControl::Add(const char* text) {
    return xvt_list_add(Window(), -1, text) ? Count() - 1 : -1;
}

int32_t ListBoxControl::Clear() {
    return xvt_list_clear(Window()) ? 0 : -1;
}

void ListBoxControl::Suspend() {
    xvt_list_suspend(Window());
}

void ListBoxControl::Resume() {
    xvt_list_resume(Window());
}

int32_t ListBoxControl::GetItemText(int32_t index, std::string& out, int32_t maxLength) {
    // One byte more for the terminator; a negative maximum counts as 0. On a refusal `out` keeps
    // its old content.
    std::vector<char> buffer(static_cast<size_t>(std::max(maxLength, 0)) + 1);
    if (!xvt_list_get_elt(Window(), index, buffer.data(), static_cast<int32_t>(buffer.size()))) {
        return -1;
    }
    out.assign(buffer.data());
    return static_cast<int32_t>(out.size());
}

int32_t ListBoxControl::ItemLength(int32_t index) {
    std::string scratch;
    return GetItemText(index, scratch, kItemTextMax);
}

int32_t ListBoxControl::ItemText(int32_t index, std::string& out) {
    return GetItemText(index, out, kItemTextMax);
}

}  // namespace kestrel
